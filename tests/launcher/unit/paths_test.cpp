#include "paths.h"

#include <gtest/gtest.h>

#include "locations.h"

namespace cadrix {
namespace {

constexpr auto windows = PathStyle::windows;
constexpr auto posix = PathStyle::posix;

TEST(PathRoot, ReadsEveryKindOfRoot) {
  struct Case {
    PathStyle style;
    std::string_view path;
    RootKind kind;
    std::string_view text;
    std::size_t length;
  };
  const Case cases[] = {
      {windows, R"(x\y)", RootKind::relative, "", 0},
      {windows, R"(..\x)", RootKind::relative, "", 0},
      {windows, "", RootKind::relative, "", 0},
      {windows, "C:x", RootKind::driveRelative, "C:", 2},
      {windows, "C:", RootKind::driveRelative, "C:", 2},
      {windows, "1:\\x", RootKind::relative, "", 0},
      {windows, R"(\x)", RootKind::currentDrive, "\\", 1},
      {windows, "/x", RootKind::currentDrive, "\\", 1},
      {windows, R"(C:\x)", RootKind::drive, R"(C:\)", 3},
      {windows, "c:/x", RootKind::drive, R"(c:\)", 3},
      {windows, R"(\\server\share\x)", RootKind::share, R"(\\server\share)", 14},
      {windows, "//server/share", RootKind::share, R"(\\server\share)", 14},
      {windows, R"(\\)", RootKind::incompleteShare, R"(\\)", 2},
      {windows, R"(\\\share)", RootKind::incompleteShare, R"(\\)", 2},
      {windows, R"(\\server)", RootKind::incompleteShare, R"(\\server)", 8},
      {windows, R"(\\server\)", RootKind::incompleteShare, R"(\\server)", 8},
      {windows, R"(\\server\\share)", RootKind::incompleteShare, R"(\\server)", 8},
      {windows, R"(\\server\..)", RootKind::incompleteShare, R"(\\server)", 8},
      {windows, R"(\\..\share)", RootKind::incompleteShare, R"(\\..)", 4},
      {windows, R"(\\?)", RootKind::incompleteShare, R"(\\?)", 3},
      {windows, R"(\\?\C:\x)", RootKind::deviceDrive, R"(\\?\C:\)", 7},
      {windows, R"(\\.\d:\x)", RootKind::deviceDrive, R"(\\.\d:\)", 7},
      {windows, "//?/C:/x", RootKind::deviceDrive, R"(\\?\C:\)", 7},
      {windows, R"(\\?\UNC\server\share\x)", RootKind::deviceShare, R"(\\?\UNC\server\share)", 20},
      {windows, R"(\\?\unc\server\share)", RootKind::deviceShare, R"(\\?\unc\server\share)", 20},
      {windows, R"(\\.\UNC\server\share)", RootKind::deviceShare, R"(\\.\UNC\server\share)", 20},
      {windows, R"(\\?\)", RootKind::device, R"(\\?\)", 4},
      {windows, R"(\\?\C:)", RootKind::device, R"(\\?\)", 4},
      {windows, R"(\\.\C:)", RootKind::device, R"(\\.\)", 4},
      {windows, R"(\\?\UNC\server)", RootKind::device, R"(\\?\)", 4},
      {windows, R"(\\?\UNC\server\)", RootKind::device, R"(\\?\)", 4},
      {windows, R"(\\?\UNC\\share)", RootKind::device, R"(\\?\)", 4},
      {windows, R"(\\.\pipe\x)", RootKind::device, R"(\\.\)", 4},
      {windows, R"(\\?\Volume{b8d1}\x)", RootKind::device, R"(\\?\)", 4},
      {posix, "/x", RootKind::posix, "/", 1},
      {posix, "//x", RootKind::posix, "/", 1},
      {posix, "x/y", RootKind::relative, "", 0},
      {posix, R"(\\server\share)", RootKind::relative, "", 0},
      {posix, "", RootKind::relative, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const PathRoot root = rootOf(c.style, c.path);
    EXPECT_EQ(root.kind, c.kind);
    EXPECT_EQ(root.text, c.text);
    EXPECT_EQ(root.length, c.length);
  }
}

TEST(PathRoot, AUsableBaseHasADriveRootOrACompleteShare) {
  struct Case {
    PathStyle style;
    std::string_view path;
    bool usable;
  };
  const Case cases[] = {
      {windows, R"(C:\Users\Ann Lee\AppData\Local)", true},
      {windows, "C:/Users", true},
      {windows, R"(C:\)", true},
      {windows, R"(\\server\share)", true},
      {windows, R"(\\server\share\profiles)", true},
      {windows, "//server/share", true},
      {windows, R"(\\?\C:\Users)", true},
      {windows, R"(\\.\D:\Data)", true},
      {windows, R"(\\?\UNC\server\share)", true},
      {windows, R"(\\.\UNC\server\share\x)", true},
      {windows, "", false},
      {windows, "Local", false},
      {windows, R"(..\Local)", false},
      {windows, "C:", false},
      {windows, "C:Users", false},
      {windows, R"(\Users)", false},
      {windows, R"(\\)", false},
      {windows, "//", false},
      {windows, R"(\\\)", false},
      {windows, R"(\\server)", false},
      {windows, R"(\\server\)", false},
      {windows, R"(\\server\\share)", false},
      {windows, R"(\\?\)", false},
      {windows, R"(\\?\C:)", false},
      {windows, R"(\\?\UNC\server)", false},
      {windows, R"(\\.\pipe\x)", false},
      {posix, "/", true},
      {posix, "/home/ann", true},
      {posix, "", false},
      {posix, "home/ann", false},
      {posix, "~/x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(isUsableBase(c.style, c.path), c.usable);
  }
}

TEST(Locations, DataFolderJoinsAndNormalisesTheBaseLexically) {
  struct Case {
    PathStyle style;
    std::string_view base;
    std::string_view dataFolder;
  };
  const Case cases[] = {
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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base);
    EXPECT_EQ(locationsUnder(c.style, c.base).dataFolder, c.dataFolder);
  }
}

TEST(Locations, PageFolderFileAndUrlFollowFromTheBase) {
  struct Case {
    PathStyle style;
    std::string_view base;
    std::string_view pageFolder;
    std::string_view pageFile;
    std::string_view pageUrl;
  };
  const Case cases[] = {
      {windows, R"(C:\Users\Ann Lee\AppData\Local)", R"(C:\Users\Ann Lee\AppData\Local\Cadrix)",
       R"(C:\Users\Ann Lee\AppData\Local\Cadrix\Cadrix.html)",
       "file:///C:/Users/Ann%20Lee/AppData/Local/Cadrix/Cadrix.html"},
      {windows, R"(C:\Users\Ann Lee\AppData\Local\)", R"(C:\Users\Ann Lee\AppData\Local\Cadrix)",
       R"(C:\Users\Ann Lee\AppData\Local\Cadrix\Cadrix.html)",
       "file:///C:/Users/Ann%20Lee/AppData/Local/Cadrix/Cadrix.html"},
      {windows, R"(C:\Users\用户\AppData\Local)", R"(C:\Users\用户\AppData\Local\Cadrix)",
       R"(C:\Users\用户\AppData\Local\Cadrix\Cadrix.html)",
       "file:///C:/Users/%E7%94%A8%E6%88%B7/AppData/Local/Cadrix/Cadrix.html"},
      {windows, R"(D:\Data #1\50% (old))", R"(D:\Data #1\50% (old)\Cadrix)", R"(D:\Data #1\50% (old)\Cadrix\Cadrix.html)",
       "file:///D:/Data%20%231/50%25%20%28old%29/Cadrix/Cadrix.html"},
      {windows, R"(C:\Users\Ann)", R"(C:\Users\Ann\Cadrix)", R"(C:\Users\Ann\Cadrix\Cadrix.html)",
       "file:///C:/Users/Ann/Cadrix/Cadrix.html"},
      {windows, R"(C:\)", R"(C:\Cadrix)", R"(C:\Cadrix\Cadrix.html)", "file:///C:/Cadrix/Cadrix.html"},
      {windows, R"(\\server\share)", R"(\\server\share\Cadrix)", R"(\\server\share\Cadrix\Cadrix.html)",
       "file:////server/share/Cadrix/Cadrix.html"},
      {windows, R"(C:\a-._~$&+,;=@z)", R"(C:\a-._~$&+,;=@z\Cadrix)", R"(C:\a-._~$&+,;=@z\Cadrix\Cadrix.html)",
       "file:///C:/a-._~$&+,;=@z/Cadrix/Cadrix.html"},
      {windows, "C:\\?'!*[]{}^`|\"<>\t", "C:\\?'!*[]{}^`|\"<>\t\\Cadrix", "C:\\?'!*[]{}^`|\"<>\t\\Cadrix\\Cadrix.html",
       "file:///C:/%3F%27%21%2A%5B%5D%7B%7D%5E%60%7C%22%3C%3E%09/Cadrix/Cadrix.html"},
      {posix, "/home/ann lee/.local/share", "/home/ann lee/.local/share/Cadrix",
       "/home/ann lee/.local/share/Cadrix/Cadrix.html", "file:///home/ann%20lee/.local/share/Cadrix/Cadrix.html"},
      {posix, "/tmp/ann lee", "/tmp/ann lee/Cadrix", "/tmp/ann lee/Cadrix/Cadrix.html",
       "file:///tmp/ann%20lee/Cadrix/Cadrix.html"},
      {posix, R"(/tmp/a\b)", R"(/tmp/a\b/Cadrix)", R"(/tmp/a\b/Cadrix/Cadrix.html)",
       "file:///tmp/a%5Cb/Cadrix/Cadrix.html"},
      {posix, "/", "/Cadrix", "/Cadrix/Cadrix.html", "file:///Cadrix/Cadrix.html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base);
    const Locations locations = locationsUnder(c.style, c.base);
    EXPECT_EQ(locations.pageFolder, c.pageFolder);
    EXPECT_EQ(locations.pageFile, c.pageFile);
    EXPECT_EQ(locations.pageUrl, c.pageUrl);
  }
}

}  // namespace
}  // namespace cadrix
