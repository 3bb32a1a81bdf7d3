#include "fallback.h"

#include <gtest/gtest.h>

#include "fake_seams.h"

namespace cadrix {
namespace {

constexpr std::string_view page = "<!doctype html>\n<p>栎盏</p>\n";
const std::string showError = "showError 栎盏 | 请安装 Microsoft Edge WebView2 运行时后重试。";

TEST(Fallback, WritesThePageFileOpensItsUrlAndShowsOneMessageOnAnyFailure) {
  struct Case {
    const char* name;
    bool foldersCreated;
    bool fileWritten;
    bool urlOpened;
    CallLog calls;
  };
  const std::string folder = "createFolders D:\\Data #1\\50% (old)\\Cadrix";
  const std::string file = "writeFile D:\\Data #1\\50% (old)\\Cadrix\\Cadrix.html";
  const std::string url = "openUrl file:///D:/Data%20%231/50%25%20%28old%29/Cadrix/Cadrix.html";
  const Case cases[] = {
      {"shell takes the URL", true, true, true, {folder, file, url}},
      {"page folder not created", false, true, true, {folder, showError}},
      {"page file not written", true, false, true, {folder, file, showError}},
      {"shell refuses the URL", true, true, false, {folder, file, url, showError}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CallLog log;
    FakeSystem system(log);
    system.foldersCreated = c.foldersCreated;
    system.fileWritten = c.fileWritten;
    system.urlOpened = c.urlOpened;
    showInDefaultBrowser(system, "D:\\Data #1\\50% (old)\\Cadrix\\WebView2", page);
    EXPECT_EQ(log, c.calls);
  }
}

TEST(Fallback, WritesTheDocumentUnchanged) {
  CallLog log;
  FakeSystem system(log);
  showInDefaultBrowser(system, "C:\\Cadrix\\WebView2", page);
  EXPECT_EQ(system.writtenBytes, page);
}

TEST(Fallback, UsesSlashesAndAPosixUrlOnAPosixHost) {
  CallLog log;
  FakeSystem system(log);
  system.style = PathStyle::posix;
  showInDefaultBrowser(system, "/home/ann lee/.local/share/Cadrix/WebView2", page);
  const CallLog expected = {
      "createFolders /home/ann lee/.local/share/Cadrix",
      "writeFile /home/ann lee/.local/share/Cadrix/Cadrix.html",
      "openUrl file:///home/ann%20lee/.local/share/Cadrix/Cadrix.html",
  };
  EXPECT_EQ(log, expected);
}

}  // namespace
}  // namespace cadrix
