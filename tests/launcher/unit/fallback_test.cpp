#include "fallback.h"

#include <gtest/gtest.h>

#include "fake_seams.h"

namespace cadrix {
namespace {

constexpr std::string_view page = "<!doctype html>\n<p>栎盏</p>\n";

const Locations dataOnD = {
    R"(D:\Data #1\50% (old)\Cadrix\WebView2)",
    R"(D:\Data #1\50% (old)\Cadrix)",
    R"(D:\Data #1\50% (old)\Cadrix\Cadrix.html)",
    "file:///D:/Data%20%231/50%25%20%28old%29/Cadrix/Cadrix.html",
};

TEST(Fallback, WritesThePageFileOpensItsUrlAndShowsOneMessageOnAnyFailure) {
  struct Case {
    const char* name;
    bool foldersCreated;
    bool fileWritten;
    bool urlOpened;
    CallLog calls;
  };
  const std::string folder = R"(createFolders D:\Data #1\50% (old)\Cadrix)";
  const std::string file = R"(writeFile D:\Data #1\50% (old)\Cadrix\Cadrix.html)";
  const std::string url = "openUrl file:///D:/Data%20%231/50%25%20%28old%29/Cadrix/Cadrix.html";
  const Case cases[] = {
      {"shell takes the URL", true, true, true, {folder, file, url}},
      {"page folder not created", false, true, true, {folder, "showError after createFolder"}},
      {"page file not written", true, false, true, {folder, file, "showError after writeFile"}},
      {"shell refuses the URL", true, true, false, {folder, file, url, "showError after openUrl"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CallLog log;
    FakeSystem system(log);
    system.foldersCreated = c.foldersCreated;
    system.fileWritten = c.fileWritten;
    system.urlOpened = c.urlOpened;
    showInDefaultBrowser(system, dataOnD, page);
    EXPECT_EQ(log, c.calls);
  }
}

TEST(Fallback, EveryFailureShowsTheOneMessageAndNamesThePageFile) {
  CallLog log;
  FakeSystem system(log);
  system.urlOpened = false;
  showInDefaultBrowser(system, dataOnD, page);
  ASSERT_TRUE(system.shownError.has_value());
  EXPECT_EQ(system.shownError->caption, "栎盏");
  EXPECT_EQ(system.shownError->text, "请安装 Microsoft Edge WebView2 运行时后重试。");
  EXPECT_EQ(system.shownError->pageFile, R"(D:\Data #1\50% (old)\Cadrix\Cadrix.html)");
}

TEST(Fallback, WritesTheDocumentUnchanged) {
  CallLog log;
  FakeSystem system(log);
  showInDefaultBrowser(system, dataOnD, page);
  EXPECT_EQ(system.writtenBytes, page);
}

}  // namespace
}  // namespace cadrix
