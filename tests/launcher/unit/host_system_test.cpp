#include "host_system.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace cadrix {
namespace {

// Sets TMPDIR for one case and puts back what was there.
class TemporaryVariable {
 public:
  explicit TemporaryVariable(const std::optional<std::string>& value) {
    if (const char* old = std::getenv("TMPDIR")) old_ = old;
    if (value) {
      ::setenv("TMPDIR", value->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }
  TemporaryVariable(const TemporaryVariable&) = delete;
  TemporaryVariable& operator=(const TemporaryVariable&) = delete;
  ~TemporaryVariable() {
    if (old_) {
      ::setenv("TMPDIR", old_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }

 private:
  std::optional<std::string> old_;
};

TEST(HostSystem, TheTemporaryFolderIsTmpdirOnlyWhenItIsAUsableBase) {
  const struct {
    std::optional<std::string> tmpdir;
    std::string folder;
  } cases[] = {
      {"/var/tmp/ann", "/var/tmp/ann"},
      {"/var/tmp/ann/", "/var/tmp/ann/"},  // the core's join drops the slash
      {std::nullopt, "/tmp"},
      {"", "/tmp"},
      {"tmp", "/tmp"},  // relative: it would put the page file in the start folder
      {"../tmp", "/tmp"},
      {"~/tmp", "/tmp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tmpdir.value_or("(unset)"));
    const TemporaryVariable tmpdir(c.tmpdir);
    HostSystem system;
    EXPECT_EQ(system.temporaryFolder(), c.folder);
  }
}

}  // namespace
}  // namespace cadrix
