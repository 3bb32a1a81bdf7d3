// Where the launcher keeps things: the four locations that follow from a
// base, lexically, and which base a machine's values give.
#include "locations.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fake_seams.h"

namespace cadrix {
namespace {

constexpr auto windows = PathStyle::windows;
constexpr auto posix = PathStyle::posix;

std::string repeated(std::string_view segment, int times, std::string_view separator) {
  std::string out;
  for (int i = 0; i < times; ++i) {
    out += separator;
    out += segment;
  }
  return out;
}

// Six 50-character folders: every path below is well past 260 characters.
const std::string fifty(50, 'd');
const std::string longWindows = repeated(fifty, 6, "\\");
const std::string longSlashed = repeated(fifty, 6, "/");

TEST(Locations, FollowFromTheBaseJoinedAndNormalisedLexically) {
  struct Case {
    PathStyle style;
    std::string base;
    std::string dataFolder;
    std::string pageFolder;
    std::string pageFile;
    std::string pageUrl;  // empty for a relative base, which never gets one
  };
  const Case cases[] = {
      {windows, R"(C:\Users\Ann Lee\AppData\Local)", R"(C:\Users\Ann Lee\AppData\Local\Cadrix\WebView2)",
       R"(C:\Users\Ann Lee\AppData\Local\Cadrix)", R"(C:\Users\Ann Lee\AppData\Local\Cadrix\Cadrix.html)",
       "file:///C:/Users/Ann%20Lee/AppData/Local/Cadrix/Cadrix.html"},
      // A trailing, doubled or forward separator, "." and ".." change nothing.
      {windows, R"(C:\Users\Ann Lee\AppData\Local\)", R"(C:\Users\Ann Lee\AppData\Local\Cadrix\WebView2)",
       R"(C:\Users\Ann Lee\AppData\Local\Cadrix)", R"(C:\Users\Ann Lee\AppData\Local\Cadrix\Cadrix.html)",
       "file:///C:/Users/Ann%20Lee/AppData/Local/Cadrix/Cadrix.html"},
      {windows, R"(C:\Users\Ann Lee\AppData\Local\\\)", R"(C:\Users\Ann Lee\AppData\Local\Cadrix\WebView2)",
       R"(C:\Users\Ann Lee\AppData\Local\Cadrix)", R"(C:\Users\Ann Lee\AppData\Local\Cadrix\Cadrix.html)",
       "file:///C:/Users/Ann%20Lee/AppData/Local/Cadrix/Cadrix.html"},
      {windows, "C:/Users/Ann Lee/AppData/Local", R"(C:\Users\Ann Lee\AppData\Local\Cadrix\WebView2)",
       R"(C:\Users\Ann Lee\AppData\Local\Cadrix)", R"(C:\Users\Ann Lee\AppData\Local\Cadrix\Cadrix.html)",
       "file:///C:/Users/Ann%20Lee/AppData/Local/Cadrix/Cadrix.html"},
      {windows, R"(C:\Users/Ann Lee\\.\AppData\.\Local)", R"(C:\Users\Ann Lee\AppData\Local\Cadrix\WebView2)",
       R"(C:\Users\Ann Lee\AppData\Local\Cadrix)", R"(C:\Users\Ann Lee\AppData\Local\Cadrix\Cadrix.html)",
       "file:///C:/Users/Ann%20Lee/AppData/Local/Cadrix/Cadrix.html"},
      {windows, R"(C:\Users\Ann Lee\Documents\..\AppData\Local)", R"(C:\Users\Ann Lee\AppData\Local\Cadrix\WebView2)",
       R"(C:\Users\Ann Lee\AppData\Local\Cadrix)", R"(C:\Users\Ann Lee\AppData\Local\Cadrix\Cadrix.html)",
       "file:///C:/Users/Ann%20Lee/AppData/Local/Cadrix/Cadrix.html"},
      {windows, "C:/Users/Ann/../..//./Temp/./", R"(C:\Temp\Cadrix\WebView2)", R"(C:\Temp\Cadrix)",
       R"(C:\Temp\Cadrix\Cadrix.html)", "file:///C:/Temp/Cadrix/Cadrix.html"},
      {windows, R"(C:\Users\Ann)", R"(C:\Users\Ann\Cadrix\WebView2)", R"(C:\Users\Ann\Cadrix)",
       R"(C:\Users\Ann\Cadrix\Cadrix.html)", "file:///C:/Users/Ann/Cadrix/Cadrix.html"},
      // ".." climbs to the root and no further.
      {windows, R"(C:\)", R"(C:\Cadrix\WebView2)", R"(C:\Cadrix)", R"(C:\Cadrix\Cadrix.html)",
       "file:///C:/Cadrix/Cadrix.html"},
      {windows, R"(C:\Windows\..\..\..)", R"(C:\Cadrix\WebView2)", R"(C:\Cadrix)", R"(C:\Cadrix\Cadrix.html)",
       "file:///C:/Cadrix/Cadrix.html"},
      {windows, R"(C:\Users\Ann\AppData\Local\..\..\..\..\..\..\..\Windows)", R"(C:\Windows\Cadrix\WebView2)",
       R"(C:\Windows\Cadrix)", R"(C:\Windows\Cadrix\Cadrix.html)", "file:///C:/Windows/Cadrix/Cadrix.html"},
      {windows, R"(\Users\Ann\..\..)", R"(\Cadrix\WebView2)", R"(\Cadrix)", R"(\Cadrix\Cadrix.html)", ""},
      // Three dots are a name, not a climb; percent-encoded dots stay names in the URL.
      {windows, R"(C:\Users\...\Local)", R"(C:\Users\...\Local\Cadrix\WebView2)", R"(C:\Users\...\Local\Cadrix)",
       R"(C:\Users\...\Local\Cadrix\Cadrix.html)", "file:///C:/Users/.../Local/Cadrix/Cadrix.html"},
      {windows, R"(C:\Users\%2e%2e\%2E%2E)", R"(C:\Users\%2e%2e\%2E%2E\Cadrix\WebView2)",
       R"(C:\Users\%2e%2e\%2E%2E\Cadrix)", R"(C:\Users\%2e%2e\%2E%2E\Cadrix\Cadrix.html)",
       "file:///C:/Users/%252e%252e/%252E%252E/Cadrix/Cadrix.html"},
      // Every byte of the URL but the kept ones is percent-encoded.
      {windows, R"(C:\Users\用户\AppData\Local)", R"(C:\Users\用户\AppData\Local\Cadrix\WebView2)",
       R"(C:\Users\用户\AppData\Local\Cadrix)", R"(C:\Users\用户\AppData\Local\Cadrix\Cadrix.html)",
       "file:///C:/Users/%E7%94%A8%E6%88%B7/AppData/Local/Cadrix/Cadrix.html"},
      {windows, R"(D:\Data #1\50% (old))", R"(D:\Data #1\50% (old)\Cadrix\WebView2)", R"(D:\Data #1\50% (old)\Cadrix)",
       R"(D:\Data #1\50% (old)\Cadrix\Cadrix.html)", "file:///D:/Data%20%231/50%25%20%28old%29/Cadrix/Cadrix.html"},
      {windows, R"(C:\a-._~$&+,;=@z)", R"(C:\a-._~$&+,;=@z\Cadrix\WebView2)", R"(C:\a-._~$&+,;=@z\Cadrix)",
       R"(C:\a-._~$&+,;=@z\Cadrix\Cadrix.html)", "file:///C:/a-._~$&+,;=@z/Cadrix/Cadrix.html"},
      {windows, "C:\\?'!*[]{}^`|\"<>\t", "C:\\?'!*[]{}^`|\"<>\t\\Cadrix\\WebView2", "C:\\?'!*[]{}^`|\"<>\t\\Cadrix",
       "C:\\?'!*[]{}^`|\"<>\t\\Cadrix\\Cadrix.html",
       "file:///C:/%3F%27%21%2A%5B%5D%7B%7D%5E%60%7C%22%3C%3E%09/Cadrix/Cadrix.html"},
      {windows, "C:\\a\nb\x01\x7f", "C:\\a\nb\x01\x7f\\Cadrix\\WebView2", "C:\\a\nb\x01\x7f\\Cadrix",
       "C:\\a\nb\x01\x7f\\Cadrix\\Cadrix.html", "file:///C:/a%0Ab%01%7F/Cadrix/Cadrix.html"},
      {windows, R"(C:\Users\𠀀😀\AppData\Local)", R"(C:\Users\𠀀😀\AppData\Local\Cadrix\WebView2)",
       R"(C:\Users\𠀀😀\AppData\Local\Cadrix)", R"(C:\Users\𠀀😀\AppData\Local\Cadrix\Cadrix.html)",
       "file:///C:/Users/%F0%A0%80%80%F0%9F%98%80/AppData/Local/Cadrix/Cadrix.html"},
      // Beyond 260 characters: nothing cut.
      {windows, "C:" + longWindows + R"(\x\..)", "C:" + longWindows + R"(\Cadrix\WebView2)",
       "C:" + longWindows + R"(\Cadrix)", "C:" + longWindows + R"(\Cadrix\Cadrix.html)",
       "file:///C:" + longSlashed + "/Cadrix/Cadrix.html"},
      // \\?\ and \\.\ stay for Win32, out of the URL; ".." stops at their drive.
      {windows, R"(\\?\C:\Users\Ann\AppData\Local)", R"(\\?\C:\Users\Ann\AppData\Local\Cadrix\WebView2)",
       R"(\\?\C:\Users\Ann\AppData\Local\Cadrix)", R"(\\?\C:\Users\Ann\AppData\Local\Cadrix\Cadrix.html)",
       "file:///C:/Users/Ann/AppData/Local/Cadrix/Cadrix.html"},
      {windows, R"(\\?\C:\..\..\x)", R"(\\?\C:\x\Cadrix\WebView2)", R"(\\?\C:\x\Cadrix)",
       R"(\\?\C:\x\Cadrix\Cadrix.html)", "file:///C:/x/Cadrix/Cadrix.html"},
      {windows, R"(\\.\D:\Data)", R"(\\.\D:\Data\Cadrix\WebView2)", R"(\\.\D:\Data\Cadrix)",
       R"(\\.\D:\Data\Cadrix\Cadrix.html)", "file:///D:/Data/Cadrix/Cadrix.html"},
      // Shares: ".." never leaves the share; the URL keeps the server.
      {windows, R"(\\server\share)", R"(\\server\share\Cadrix\WebView2)", R"(\\server\share\Cadrix)",
       R"(\\server\share\Cadrix\Cadrix.html)", "file:////server/share/Cadrix/Cadrix.html"},
      {windows, R"(\\server\share\)", R"(\\server\share\Cadrix\WebView2)", R"(\\server\share\Cadrix)",
       R"(\\server\share\Cadrix\Cadrix.html)", "file:////server/share/Cadrix/Cadrix.html"},
      {windows, "//server/share/profiles", R"(\\server\share\profiles\Cadrix\WebView2)",
       R"(\\server\share\profiles\Cadrix)", R"(\\server\share\profiles\Cadrix\Cadrix.html)",
       "file:////server/share/profiles/Cadrix/Cadrix.html"},
      {windows, "//server/share/./a/../b", R"(\\server\share\b\Cadrix\WebView2)", R"(\\server\share\b\Cadrix)",
       R"(\\server\share\b\Cadrix\Cadrix.html)", "file:////server/share/b/Cadrix/Cadrix.html"},
      {windows, R"(\\server\share\..\..)", R"(\\server\share\Cadrix\WebView2)", R"(\\server\share\Cadrix)",
       R"(\\server\share\Cadrix\Cadrix.html)", "file:////server/share/Cadrix/Cadrix.html"},
      {windows, R"(\\server\share\..\..\..\profiles)", R"(\\server\share\profiles\Cadrix\WebView2)",
       R"(\\server\share\profiles\Cadrix)", R"(\\server\share\profiles\Cadrix\Cadrix.html)",
       "file:////server/share/profiles/Cadrix/Cadrix.html"},
      {windows, R"(\\?\UNC\server\share\Ann)", R"(\\?\UNC\server\share\Ann\Cadrix\WebView2)",
       R"(\\?\UNC\server\share\Ann\Cadrix)", R"(\\?\UNC\server\share\Ann\Cadrix\Cadrix.html)",
       "file:////server/share/Ann/Cadrix/Cadrix.html"},
      {windows, R"(\\?\unc\server\share\..\..\..)", R"(\\?\unc\server\share\Cadrix\WebView2)",
       R"(\\?\unc\server\share\Cadrix)", R"(\\?\unc\server\share\Cadrix\Cadrix.html)",
       "file:////server/share/Cadrix/Cadrix.html"},
      {windows, R"(\\.\UNC\server\share)", R"(\\.\UNC\server\share\Cadrix\WebView2)", R"(\\.\UNC\server\share\Cadrix)",
       R"(\\.\UNC\server\share\Cadrix\Cadrix.html)", "file:////server/share/Cadrix/Cadrix.html"},
      {windows, R"(\\服务器\𠀀)", R"(\\服务器\𠀀\Cadrix\WebView2)", R"(\\服务器\𠀀\Cadrix)",
       R"(\\服务器\𠀀\Cadrix\Cadrix.html)", "file:////%E6%9C%8D%E5%8A%A1%E5%99%A8/%F0%A0%80%80/Cadrix/Cadrix.html"},
      // Relative values stay relative: there is nothing to climb past.
      {windows, R"(..\Local)", R"(..\Local\Cadrix\WebView2)", R"(..\Local\Cadrix)", R"(..\Local\Cadrix\Cadrix.html)", ""},
      {windows, R"(C:..\Local)", R"(C:..\Local\Cadrix\WebView2)", R"(C:..\Local\Cadrix)",
       R"(C:..\Local\Cadrix\Cadrix.html)", ""},
      {windows, "", R"(Cadrix\WebView2)", "Cadrix", R"(Cadrix\Cadrix.html)", ""},
      {posix, "/home/ann/.local/share", "/home/ann/.local/share/Cadrix/WebView2", "/home/ann/.local/share/Cadrix",
       "/home/ann/.local/share/Cadrix/Cadrix.html", "file:///home/ann/.local/share/Cadrix/Cadrix.html"},
      {posix, "/home/ann/.local/share/", "/home/ann/.local/share/Cadrix/WebView2", "/home/ann/.local/share/Cadrix",
       "/home/ann/.local/share/Cadrix/Cadrix.html", "file:///home/ann/.local/share/Cadrix/Cadrix.html"},
      {posix, "//home//ann/./x/..", "/home/ann/Cadrix/WebView2", "/home/ann/Cadrix", "/home/ann/Cadrix/Cadrix.html",
       "file:///home/ann/Cadrix/Cadrix.html"},
      {posix, "/home/ann lee/.local/share", "/home/ann lee/.local/share/Cadrix/WebView2",
       "/home/ann lee/.local/share/Cadrix", "/home/ann lee/.local/share/Cadrix/Cadrix.html",
       "file:///home/ann%20lee/.local/share/Cadrix/Cadrix.html"},
      {posix, "/tmp/ann lee", "/tmp/ann lee/Cadrix/WebView2", "/tmp/ann lee/Cadrix", "/tmp/ann lee/Cadrix/Cadrix.html",
       "file:///tmp/ann%20lee/Cadrix/Cadrix.html"},
      {posix, "/", "/Cadrix/WebView2", "/Cadrix", "/Cadrix/Cadrix.html", "file:///Cadrix/Cadrix.html"},
      {posix, "/tmp/../..", "/Cadrix/WebView2", "/Cadrix", "/Cadrix/Cadrix.html", "file:///Cadrix/Cadrix.html"},
      {posix, "/home/ann/../../../../etc", "/etc/Cadrix/WebView2", "/etc/Cadrix", "/etc/Cadrix/Cadrix.html",
       "file:///etc/Cadrix/Cadrix.html"},
      // A backslash is an ordinary character in a POSIX name.
      {posix, R"(/tmp/a\b)", R"(/tmp/a\b/Cadrix/WebView2)", R"(/tmp/a\b/Cadrix)", R"(/tmp/a\b/Cadrix/Cadrix.html)",
       "file:///tmp/a%5Cb/Cadrix/Cadrix.html"},
      {posix, "/home/𠀀😀", "/home/𠀀😀/Cadrix/WebView2", "/home/𠀀😀/Cadrix", "/home/𠀀😀/Cadrix/Cadrix.html",
       "file:///home/%F0%A0%80%80%F0%9F%98%80/Cadrix/Cadrix.html"},
      {posix, "/home/\xff\xfe", "/home/\xff\xfe/Cadrix/WebView2", "/home/\xff\xfe/Cadrix",
       "/home/\xff\xfe/Cadrix/Cadrix.html", "file:///home/%FF%FE/Cadrix/Cadrix.html"},
      {posix, longSlashed, longSlashed + "/Cadrix/WebView2", longSlashed + "/Cadrix", longSlashed + "/Cadrix/Cadrix.html",
       "file://" + longSlashed + "/Cadrix/Cadrix.html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base);
    const Locations locations = locationsUnder(c.style, c.base);
    EXPECT_EQ(locations.dataFolder, c.dataFolder);
    EXPECT_EQ(locations.pageFolder, c.pageFolder);
    EXPECT_EQ(locations.pageFile, c.pageFile);
    if (!c.pageUrl.empty()) {
      EXPECT_EQ(locations.pageUrl, c.pageUrl);
    }
  }
}

// What the start-up asks of the system for a LocalAppData value, and which
// base it takes: the value, or the temporary folder in its place, as the
// system names its real folder.
struct BaseChoice {
  std::string localAppData;
  bool taken;
};

void expectBaseChoice(PathStyle style, const BaseChoice& c, const CallLog& asked) {
  SCOPED_TRACE(c.localAppData);
  Launcher launcher;
  launcher.system.style = style;
  launcher.system.variables["LocalAppData"] = c.localAppData;
  launcher.system.temporary = {style == windows ? R"(C:\Users\Ann\AppData\Local\Temp)" : "/tmp"};
  launcher.system.networkFolders = {"R:", R"(\\?\R:)", R"(C:\Users\Ann\Linked)"};
  launcher.launch();
  const std::string base = c.taken ? c.localAppData : launcher.system.temporary.front();
  EXPECT_EQ(launcher.log, concat(concat({"restrictDllSearch", "environment LocalAppData"}, asked),
                                 {"realFolder " + base, "probe", "create", "load", "run", "destroy"}));
  ASSERT_TRUE(launcher.window.settings.has_value());
  if (!c.taken) {
    EXPECT_EQ(launcher.window.settings->dataFolder,
              style == windows ? R"(C:\Users\Ann\AppData\Local\Temp\Cadrix\WebView2)" : "/tmp/Cadrix/WebView2");
  }
}

// Relative to wherever the program was started, the page file would land
// anywhere; a share without a server or share name would make Windows look
// for a server called "Cadrix" or send the page to a server's device; a
// share would hand the user's credentials to the server it names; a name
// that Win32 trims or takes for a device makes a folder other than the one
// named, or one that Explorer cannot delete. Such a value counts as unset,
// and the system is not asked about it.
TEST(BaseFolder, ALocalAppDataThatIsNoUsableBaseCountsAsUnset) {
  const std::string_view windowsValues[] = {
      R"(..\Local)", "Local", ".", R"(\Users\Ann)", "C:Users", "C:",
      R"(\\)", "//", R"(\\\)", R"(\\\share)", R"(\\server)", R"(\\server\)", R"(\\server\\share)", R"(\\server\..)",
      R"(\\?\)", R"(\\?\C:)", R"(\\.\C:)", R"(\\?\UNC\server)", R"(\\?\UNC\server\)", R"(\\.\pipe\local)",
      R"(\\?\Volume{26a21bda-a627-11d7-9931-806e6f6e6963}\Users)",
      // On the network by its name alone.
      R"(\\server\share)", R"(\\server\share\Ann)", "//server/share/Ann", R"(\\unreachable\share\x)",
      R"(\\?\UNC\server\share\Ann)", R"(\\.\UNC\server\share)",
      // Names that Win32 trims or reserves.
      R"(C:\x.)", R"(C:\x. )", R"(C:\x )", R"(C:\Users\...\Local)", R"(\\?\C:\x.)", R"(\\?\C:\x )",
      R"(C:\CON)", R"(C:\con\x)", R"(\\?\C:\CON)", R"(C:\NUL.txt)", R"(C:\aux .log)", R"(C:\x\COM1)", R"(C:\LPT9\x)",
      "C:\\COM\xC2\xB9", R"(C:\CONIN$)",
      R"(C:\x:stream)", R"(\\?\C:\x:y)", R"(C:\x\y:)", R"(C:\a?b)", R"(C:\a*b)", R"(C:\a<b)", R"(C:\a>b)",
      R"(C:\a|b)", R"(C:\a"b)", "C:\\a\nb", "C:\\a\x01" "b",
  };
  for (const std::string_view value : windowsValues) {
    expectBaseChoice(windows, {std::string(value), false}, {"temporaryFolders"});
  }
  for (const std::string_view value : {"home/ann", "~/.local/share"}) {
    expectBaseChoice(posix, {std::string(value), false}, {"temporaryFolders"});
  }
}

TEST(BaseFolder, ALocalAppDataOnTheNetworkCountsAsUnset) {
  const BaseChoice cases[] = {
      {R"(R:\AppData\Local)", false},  // a drive the system reports as remote
      {R"(\\?\R:\AppData\Local)", false},
      {R"(C:\Users\Ann\Linked\Local)", false},  // behind a link to a share
      {R"(C:\Users\Ann\AppData\Local)", true},
      {R"(C:\Users\Ann\LinkedNot)", true},
  };
  for (const BaseChoice& c : cases) {
    const CallLog asked = c.taken ? CallLog{"isOnNetwork " + c.localAppData}
                                  : CallLog{"isOnNetwork " + c.localAppData, "temporaryFolders"};
    expectBaseChoice(windows, c, asked);
  }
}

// Names that are unusual yet kept by Win32 as written.
TEST(BaseFolder, ALocalAppDataWithUnusualKeptNamesIsTaken) {
  const std::string_view values[] = {
      R"(C:\Users\Ann\.config)", R"(C:\x .y)", R"(C:\ x)", R"(C:\CONSOLE)", R"(C:\COM10)", R"(C:\LPT)",
      R"(C:\x\CON2)", R"(C:\Data #1\50% (old))", R"(C:\Users\用户)", "C:\\a\x7f" "b", R"(C:\x\..\y)",
      R"(C:\x.\..)",
  };
  for (const std::string_view value : values) {
    expectBaseChoice(windows, {std::string(value), true}, {"isOnNetwork " + std::string(value)});
  }
}

// The fallback's places: LocalAppData alone, as the user chose it, or each
// temporary folder in the system's order under its real folder, a place
// that repeats an earlier one dropped.
TEST(Places, AreLocalAppDataAloneOrEveryTemporaryFolderOnce) {
  const struct {
    const char* name;
    std::optional<std::string> localAppData;
    std::vector<std::string> temporary;
    std::vector<std::string> pageFiles;
  } cases[] = {
      {"LocalAppData set", "/home/ann/local", {"/run/user/1000", "/tmp"}, {"/home/ann/local/Cadrix/Cadrix.html"}},
      {"each temporary folder in order",
       std::nullopt,
       {"/run/user/1000", "/home/ann/.cache", "/var/tmp/ann", "/tmp"},
       {"/run/user/1000/Cadrix/Cadrix.html", "/home/ann/.cache/Cadrix/Cadrix.html",
        "/var/tmp/ann/Cadrix/Cadrix.html", "/tmp/Cadrix/Cadrix.html"}},
      // ~/.cache is where XDG_CACHE_HOME leads; TMPDIR is /tmp.
      {"a place named twice, once",
       "",
       {"/home/ann/cache", "/home/ann/.cache", "/tmp/", "/tmp"},
       {"/home/ann/.cache/Cadrix/Cadrix.html", "/tmp/Cadrix/Cadrix.html"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CallLog log;
    FakeSystem system(log);
    system.style = posix;
    if (c.localAppData) system.variables["LocalAppData"] = *c.localAppData;
    system.temporary = c.temporary;
    system.realFolders["/home/ann/cache"] = "/home/ann/.cache";
    std::vector<std::string> pageFiles;
    for (const Locations& place : placesOf(system)) pageFiles.push_back(place.pageFile);
    EXPECT_EQ(pageFiles, c.pageFiles);
  }
}

}  // namespace
}  // namespace cadrix
