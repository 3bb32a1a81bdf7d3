/*
 * Follows the fallback that shows the page in the default browser: create the page folder, write
 * the page file, open its URL, and show an error if that fails. The tests hand
 * showInDefaultBrowser a list of places and compare the fake system's log with the exact calls
 * expected, so an extra, absent or reordered call fails. A place that cannot take the file leads
 * on to the next one, while a failure to open the URL ends the attempt. The error's contents are
 * read from the copy that the fake keeps.
 */
#include "fallback.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_seams.h"

namespace cadrix {
namespace {

constexpr std::string_view page = "<!doctype html>\n<p>栎盏</p>\n";

// The folder name holds characters that mean something in a URL. An unescaped # would start a
// fragment and a bare % an escape, so "#1" appears as "%231" and "50%" as "50%25".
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
  // Each step runs only if the one before it succeeded: with the folder refused, neither writeFile
  // nor openUrl is logged, and the error names createFolder.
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
    // The braces make a list of one place, so a refusal here has no next place to go to and ends
    // in the error.
    showInDefaultBrowser(system, {&dataOnD, 1}, page);
    EXPECT_EQ(log, c.calls);
  }
}

TEST(Fallback, EveryFailureShowsTheOneMessageAndNamesThePageFile) {
  CallLog log;
  FakeSystem system(log);
  // The opener is the step that fails here, so the file named in the message has already been
  // written and the user can open it by hand.
  system.urlOpened = false;
  showInDefaultBrowser(system, {&dataOnD, 1}, page);
  ASSERT_TRUE(system.shownError.has_value());
  EXPECT_EQ(system.shownError->caption, "栎盏");
  EXPECT_EQ(system.shownError->text, "请安装 Microsoft Edge WebView2 运行时后重试。");
  EXPECT_EQ(system.shownError->pageFile, R"(D:\Data #1\50% (old)\Cadrix\Cadrix.html)");
}

TEST(Fallback, WritesTheDocumentUnchanged) {
  CallLog log;
  FakeSystem system(log);
  showInDefaultBrowser(system, {&dataOnD, 1}, page);
  // The page holds line breaks and Chinese text, so a change of line endings or of encoding on the
  // way would show here.
  EXPECT_EQ(system.writtenBytes, page);
}

// Three places, as a POSIX host has them: the runtime folder, the cache
// folder and /tmp.
const Locations threePlaces[] = {
    {"/run/user/1000/Cadrix/WebView2", "/run/user/1000/Cadrix", "/run/user/1000/Cadrix/Cadrix.html",
     "file:///run/user/1000/Cadrix/Cadrix.html"},
    {"/home/ann/.cache/Cadrix/WebView2", "/home/ann/.cache/Cadrix", "/home/ann/.cache/Cadrix/Cadrix.html",
     "file:///home/ann/.cache/Cadrix/Cadrix.html"},
    {"/tmp/Cadrix/WebView2", "/tmp/Cadrix", "/tmp/Cadrix/Cadrix.html", "file:///tmp/Cadrix/Cadrix.html"},
};

TEST(Fallback, PassesToTheNextPlaceWhenOneCannotTakeThePageFileAndNamesThemAllOnlyWhenNoneCan) {
  const std::string runtime = "/run/user/1000/Cadrix";
  const std::string cache = "/home/ann/.cache/Cadrix";
  const std::string shared = "/tmp/Cadrix";
  struct Case {
    const char* name;
    std::vector<std::string> foldersRefused;
    std::vector<std::string> filesRefused;
    bool urlOpened;
    CallLog calls;
    std::vector<std::string> unusable;  // empty when no message names a place
  };
  // In the second row the runtime folder is refused, then the cache file, and /tmp takes the page:
  // two createFolders calls come before the first writeFile. In the third row the cache folder
  // takes the file and the opener fails, so /tmp is not tried, and the refused runtime folder is
  // not listed as unusable. In the last row the three places are listed in the order tried, each
  // with its own failed step.
  const Case cases[] = {
      {"the first place takes it", {}, {}, true,
       {"createFolders " + runtime, "writeFile " + runtime + "/Cadrix.html",
        "openUrl file://" + runtime + "/Cadrix.html"}, {}},
      {"its folder refused, then its file", {runtime}, {cache + "/Cadrix.html"}, true,
       {"createFolders " + runtime, "createFolders " + cache, "writeFile " + cache + "/Cadrix.html",
        "createFolders " + shared, "writeFile " + shared + "/Cadrix.html", "openUrl file://" + shared + "/Cadrix.html"},
       {}},
      {"the opener fails where the file was written: no other place", {runtime}, {}, false,
       {"createFolders " + runtime, "createFolders " + cache, "writeFile " + cache + "/Cadrix.html",
        "openUrl file://" + cache + "/Cadrix.html", "showError after openUrl"},
       {}},
      {"no place takes it", {runtime, shared}, {cache + "/Cadrix.html"}, true,
       {"createFolders " + runtime, "createFolders " + cache, "writeFile " + cache + "/Cadrix.html",
        "createFolders " + shared, "showError after createFolder"},
       {runtime + "/Cadrix.html after createFolder", cache + "/Cadrix.html after writeFile",
        shared + "/Cadrix.html after createFolder"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CallLog log;
    FakeSystem system(log);
    // The fake's showError splits page files at the separator of this style; with the Windows
    // default it would find no backslash in these paths and report a mismatch.
    system.style = PathStyle::posix;
    system.foldersRefused = c.foldersRefused;
    system.filesRefused = c.filesRefused;
    system.urlOpened = c.urlOpened;
    showInDefaultBrowser(system, threePlaces, page);
    EXPECT_EQ(log, c.calls);
    // Rows that end with the page opened show no error, and the call log above already proves
    // that.
    if (system.shownError) {
      EXPECT_EQ(system.shownError->unusable, c.unusable);
      // The page file written, or the last one tried.
      EXPECT_EQ(system.shownError->pageFile, c.urlOpened ? shared + "/Cadrix.html" : cache + "/Cadrix.html");
    }
  }
}

}  // namespace
}  // namespace cadrix
