#include "paths.h"

#include <gtest/gtest.h>

#include "locations.h"

namespace cadrix {
namespace {

struct FolderCase {
  PathStyle style;
  std::string_view base;
  std::string_view dataFolder;
};

TEST(Paths, DataFolderJoinsAndNormalisesTheBaseLexically) {
  constexpr auto windows = PathStyle::windows;
  constexpr auto posix = PathStyle::posix;
  const FolderCase cases[] = {
      {windows, R"(C:\Users\Ann Lee\AppData\Local)", R"(C:\Users\Ann Lee\AppData\Local\Cadrix\WebView2)"},
      {windows, R"(C:\Users\Ann Lee\AppData\Local\)", R"(C:\Users\Ann Lee\AppData\Local\Cadrix\WebView2)"},
      {windows, R"(C:\Users\Ann Lee\AppData\Local\\\)", R"(C:\Users\Ann Lee\AppData\Local\Cadrix\WebView2)"},
      {windows, "C:/Users/Ann Lee/AppData/Local", R"(C:\Users\Ann Lee\AppData\Local\Cadrix\WebView2)"},
      {windows, R"(C:\Users/Ann Lee\\.\AppData\.\Local)", R"(C:\Users\Ann Lee\AppData\Local\Cadrix\WebView2)"},
      {windows, R"(C:\Users\Ann Lee\Documents\..\AppData\Local)", R"(C:\Users\Ann Lee\AppData\Local\Cadrix\WebView2)"},
      {windows, R"(C:\Users\用户\AppData\Local)", R"(C:\Users\用户\AppData\Local\Cadrix\WebView2)"},
      {windows, R"(D:\Data #1\50% (old))", R"(D:\Data #1\50% (old)\Cadrix\WebView2)"},
      {windows, R"(C:\)", R"(C:\Cadrix\WebView2)"},
      {windows, R"(C:\Windows\..\..\..)", R"(C:\Cadrix\WebView2)"},
      {windows, R"(\\server\share)", R"(\\server\share\Cadrix\WebView2)"},
      {windows, R"(\\server\share\)", R"(\\server\share\Cadrix\WebView2)"},
      {windows, "//server/share/profiles", R"(\\server\share\profiles\Cadrix\WebView2)"},
      {windows, R"(\\server\share\..\..)", R"(\\server\share\Cadrix\WebView2)"},
      {windows, R"(\Users\Ann\..\..)", R"(\Cadrix\WebView2)"},
      // Relative values are kept as relative: there is nothing to climb past.
      {windows, R"(..\Local)", R"(..\Local\Cadrix\WebView2)"},
      {windows, R"(C:..\Local)", R"(C:..\Local\Cadrix\WebView2)"},
      {windows, "", R"(Cadrix\WebView2)"},
      {posix, "/home/ann/.local/share", "/home/ann/.local/share/Cadrix/WebView2"},
      {posix, "/home/ann/.local/share/", "/home/ann/.local/share/Cadrix/WebView2"},
      {posix, "//home//ann/./x/..", "/home/ann/Cadrix/WebView2"},
      {posix, "/", "/Cadrix/WebView2"},
      {posix, "/tmp/../..", "/Cadrix/WebView2"},
      // A backslash is an ordinary character in a POSIX name.
      {posix, R"(/tmp/a\b)", R"(/tmp/a\b/Cadrix/WebView2)"},
  };
  for (const FolderCase& c : cases) {
    SCOPED_TRACE(c.base);
    EXPECT_EQ(dataFolderUnder(c.style, c.base), c.dataFolder);
  }
}

TEST(Paths, PageFolderIsTheParentOfTheDataFolder) {
  struct Case {
    PathStyle style;
    std::string_view path;
    std::string_view parent;
  };
  const Case cases[] = {
      {PathStyle::windows, R"(C:\Users\Ann\Cadrix\WebView2)", R"(C:\Users\Ann\Cadrix)"},
      {PathStyle::windows, R"(C:\Cadrix)", R"(C:\)"},
      {PathStyle::windows, R"(C:\)", R"(C:\)"},
      {PathStyle::windows, R"(\\server\share\Cadrix)", R"(\\server\share)"},
      {PathStyle::windows, R"(\\server\share)", R"(\\server\share)"},
      {PathStyle::posix, "/tmp/Cadrix/WebView2", "/tmp/Cadrix"},
      {PathStyle::posix, "/Cadrix", "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(pageFolderOf(c.style, c.path), c.parent);
  }
}

struct UrlCase {
  PathStyle style;
  std::string_view base;
  std::string_view url;
};

TEST(Paths, PageUrlPercentEncodesTheUtf8PathOfThePageFile) {
  constexpr auto windows = PathStyle::windows;
  const UrlCase cases[] = {
      {windows, R"(C:\Users\Ann Lee\AppData\Local)",
       "file:///C:/Users/Ann%20Lee/AppData/Local/Cadrix/Cadrix.html"},
      {windows, R"(C:\Users\Ann Lee\AppData\Local\)",
       "file:///C:/Users/Ann%20Lee/AppData/Local/Cadrix/Cadrix.html"},
      {windows, R"(C:\Users\用户\AppData\Local)",
       "file:///C:/Users/%E7%94%A8%E6%88%B7/AppData/Local/Cadrix/Cadrix.html"},
      {windows, R"(D:\Data #1\50% (old))", "file:///D:/Data%20%231/50%25%20%28old%29/Cadrix/Cadrix.html"},
      {windows, R"(\\server\share)", "file:////server/share/Cadrix/Cadrix.html"},
      {windows, R"(C:\a-._~$&+,;=@z)", "file:///C:/a-._~$&+,;=@z/Cadrix/Cadrix.html"},
      {windows, "C:\\?'!*[]{}^`|\"<>\t", "file:///C:/%3F%27%21%2A%5B%5D%7B%7D%5E%60%7C%22%3C%3E%09/Cadrix/Cadrix.html"},
      {PathStyle::posix, "/tmp/ann lee", "file:///tmp/ann%20lee/Cadrix/Cadrix.html"},
      {PathStyle::posix, R"(/tmp/a\b)", "file:///tmp/a%5Cb/Cadrix/Cadrix.html"},
  };
  for (const UrlCase& c : cases) {
    SCOPED_TRACE(c.base);
    const std::string pageFile = pageFileIn(c.style, pageFolderOf(c.style, dataFolderUnder(c.style, c.base)));
    EXPECT_EQ(fileUrl(c.style, pageFile), c.url);
  }
}

}  // namespace
}  // namespace cadrix
