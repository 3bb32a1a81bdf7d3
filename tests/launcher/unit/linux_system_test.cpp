#include "linux_system.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace cadrix {
namespace {

constexpr const char* baseVariables[] = {"XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "HOME", "TMPDIR"};

// Sets the variables the host's base comes from for one case, leaving those
// not named unset, and puts back what was there.
class BaseVariables {
 public:
  explicit BaseVariables(const std::map<std::string, std::string>& values) {
    for (const char* name : baseVariables) {
      if (const char* old = std::getenv(name)) old_[name] = old;
      const auto value = values.find(name);
      if (value != values.end()) {
        ::setenv(name, value->second.c_str(), 1);
      } else {
        ::unsetenv(name);
      }
    }
  }
  BaseVariables(const BaseVariables&) = delete;
  BaseVariables& operator=(const BaseVariables&) = delete;
  ~BaseVariables() {
    for (const char* name : baseVariables) {
      const auto old = old_.find(name);
      if (old != old_.end()) {
        ::setenv(name, old->second.c_str(), 1);
      } else {
        ::unsetenv(name);
      }
    }
  }

 private:
  std::map<std::string, std::string> old_;
};

TEST(LinuxSystem, TheTemporaryFoldersArePlacesOfTheUsersOwnBeforeTheSharedOnes) {
  const struct {
    const char* name;
    std::map<std::string, std::string> variables;
    std::vector<std::string> folders;
  } cases[] = {
      {"every place, in order",
       {{"XDG_RUNTIME_DIR", "/run/user/1000"}, {"XDG_CACHE_HOME", "/home/ann/cache"}, {"HOME", "/home/ann"},
        {"TMPDIR", "/var/tmp/ann"}},
       {"/run/user/1000", "/home/ann/cache", "/home/ann/.cache", "/var/tmp/ann", "/tmp"}},
      {"the cache folder in the home", {{"HOME", "/home/ann/"}}, {"/home/ann/.cache", "/tmp"}},
      {"TMPDIR without its slash", {{"TMPDIR", "/var/tmp/ann//"}}, {"/var/tmp/ann", "/tmp"}},
      // The core drops a place that repeats an earlier one.
      {"TMPDIR as /tmp", {{"TMPDIR", "/tmp"}}, {"/tmp", "/tmp"}},
      {"/tmp alone", {}, {"/tmp"}},
      // Relative or empty: each would put the page file in the start folder.
      {"none of them usable",
       {{"XDG_RUNTIME_DIR", ""}, {"XDG_CACHE_HOME", "cache"}, {"HOME", "~"}, {"TMPDIR", "../tmp"}},
       {"/tmp"}},
      {"a relative runtime folder passed over", {{"XDG_RUNTIME_DIR", "run"}, {"HOME", "/home/ann"}},
       {"/home/ann/.cache", "/tmp"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const BaseVariables variables(c.variables);
    LinuxSystem system;
    EXPECT_EQ(system.temporaryFolders(), c.folders);
  }
}

// A start killed while it wrote the page leaves its new file beside the page
// file; a start still writing holds a lock on its own.
TEST(LinuxSystem, WritingThePageFileRemovesOnlyTheNewFilesKilledStartsLeft) {
  namespace fs = std::filesystem;
  std::string pattern = (fs::temp_directory_path() / "cadrix-page-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path folder = pattern;
  for (const char* name : {".Cadrix.html-0000dead", ".Cadrix.html-0000beef", ".Cadrix.html-keep",
                           ".Other.html-0000dead", "Cadrix.html-0000dead"}) {
    std::ofstream(folder / name) << "x";
  }
  const int running = ::open((folder / ".Cadrix.html-0000beef").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(running, LOCK_EX), 0);

  LinuxSystem system;
  EXPECT_TRUE(system.writeFile((folder / "Cadrix.html").string(), "<!doctype html>"));

  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".Cadrix.html-0000beef", ".Cadrix.html-keep", ".Other.html-0000dead",
                                             "Cadrix.html", "Cadrix.html-0000dead"}));
  ::close(running);
  fs::remove_all(folder);
}

}  // namespace
}  // namespace cadrix
