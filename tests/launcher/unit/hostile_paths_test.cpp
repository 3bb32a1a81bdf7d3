// LocalAppData values a hostile or unusual machine can hand the launcher,
// followed through the whole start-up: the data folder given to the view,
// and the page folder, page file and URL of the fallback.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_seams.h"

namespace cadrix {
namespace {

// One input and what must come of it. The style decides how localAppData is read; dataFolder is
// checked through the window, and the other three through the fallback. The paths are written out
// in full rather than built from one another, so a mistake in a join cannot hide in the expected
// value.
struct HostileBase {
  const char* name;
  PathStyle style;
  std::string localAppData;
  std::string dataFolder;
  std::string pageFolder;
  std::string pageFile;
  std::string url;
};

// The separator goes before each segment, so the result starts with one and ends without one: two
// times "d" with "/" gives "/d/d". That lets a drive such as "C:" be put straight in front. Zero
// times gives an empty string.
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
// Six times 51 characters make 306, before the drive and the Cadrix names are added. This calls
// repeated while the program starts, so fifty has to stay defined above it: constants in one file
// are initialised in order.
const std::string longWindows = repeated(fifty, 6, "\\");
// The same folders with slashes serve twice, as the tail of the Windows row's URL and as an
// absolute path of its own in the POSIX row.
const std::string longSlashed = repeated(fifty, 6, "/");

// The base is tidied by its text before "Cadrix" is added. In the first row, four of the seven
// dot-dots use up Users, Ann, AppData and Local, and the other three stay at the drive root, which
// leaves C:\Windows. For a share the root is server and share together, so
// \\server\share\..\..\..\profiles becomes \\server\share\profiles. Slashes turn into backslashes,
// while doubled separators and single dots vanish. A name of three dots is kept as it is.
std::vector<HostileBase> hostileBases() {
  constexpr auto windows = PathStyle::windows;
  // In the POSIX rows the root is "/", so four dot-dots after /home/ann stop there and "etc" gives
  // /etc. File names on such a system are plain bytes: "\xff\xfe" is not UTF-8, yet it must reach
  // the paths unchanged and the URL as %FF%FE.
  constexpr auto posix = PathStyle::posix;
  return {
      {"dot-dot climbs to the drive root and no further", windows,
       R"(C:\Users\Ann\AppData\Local\..\..\..\..\..\..\..\Windows)", R"(C:\Windows\Cadrix\WebView2)",
       R"(C:\Windows\Cadrix)", R"(C:\Windows\Cadrix\Cadrix.html)", "file:///C:/Windows/Cadrix/Cadrix.html"},
      {"dot-dot mixed with slashes, dots and doubled separators", windows, "C:/Users/Ann/../..//./Temp/./",
       R"(C:\Temp\Cadrix\WebView2)", R"(C:\Temp\Cadrix)", R"(C:\Temp\Cadrix\Cadrix.html)",
       "file:///C:/Temp/Cadrix/Cadrix.html"},
      {"three dots are a name, not a climb", windows, R"(C:\Users\...\Local)",
       R"(C:\Users\...\Local\Cadrix\WebView2)", R"(C:\Users\...\Local\Cadrix)",
       R"(C:\Users\...\Local\Cadrix\Cadrix.html)", "file:///C:/Users/.../Local/Cadrix/Cadrix.html"},
      {"percent-encoded dots stay names in the URL", windows, R"(C:\Users\%2e%2e\%2E%2E)",
       R"(C:\Users\%2e%2e\%2E%2E\Cadrix\WebView2)", R"(C:\Users\%2e%2e\%2E%2E\Cadrix)",
       R"(C:\Users\%2e%2e\%2E%2E\Cadrix\Cadrix.html)", "file:///C:/Users/%252e%252e/%252E%252E/Cadrix/Cadrix.html"},
      {"share", windows, R"(\\server\share)", R"(\\server\share\Cadrix\WebView2)", R"(\\server\share\Cadrix)",
       R"(\\server\share\Cadrix\Cadrix.html)", "file:////server/share/Cadrix/Cadrix.html"},
      {"dot-dot never leaves the share", windows, R"(\\server\share\..\..\..\profiles)",
       R"(\\server\share\profiles\Cadrix\WebView2)", R"(\\server\share\profiles\Cadrix)",
       R"(\\server\share\profiles\Cadrix\Cadrix.html)", "file:////server/share/profiles/Cadrix/Cadrix.html"},
      {"share written with slashes", windows, "//server/share/./a/../b", R"(\\server\share\b\Cadrix\WebView2)",
       R"(\\server\share\b\Cadrix)", R"(\\server\share\b\Cadrix\Cadrix.html)",
       "file:////server/share/b/Cadrix/Cadrix.html"},
      {"\\\\?\\ drive path: kept for Win32, left out of the URL", windows, R"(\\?\C:\Users\Ann\AppData\Local)",
       R"(\\?\C:\Users\Ann\AppData\Local\Cadrix\WebView2)", R"(\\?\C:\Users\Ann\AppData\Local\Cadrix)",
       R"(\\?\C:\Users\Ann\AppData\Local\Cadrix\Cadrix.html)", "file:///C:/Users/Ann/AppData/Local/Cadrix/Cadrix.html"},
      {"\\\\?\\ drive path: dot-dot stops at the drive", windows, R"(\\?\C:\..\..\x)", R"(\\?\C:\x\Cadrix\WebView2)",
       R"(\\?\C:\x\Cadrix)", R"(\\?\C:\x\Cadrix\Cadrix.html)", "file:///C:/x/Cadrix/Cadrix.html"},
      {"\\\\?\\UNC share: the URL is the share's", windows, R"(\\?\UNC\server\share\Ann)",
       R"(\\?\UNC\server\share\Ann\Cadrix\WebView2)", R"(\\?\UNC\server\share\Ann\Cadrix)",
       R"(\\?\UNC\server\share\Ann\Cadrix\Cadrix.html)", "file:////server/share/Ann/Cadrix/Cadrix.html"},
      {"\\\\?\\UNC share: dot-dot never leaves the share", windows, R"(\\?\unc\server\share\..\..\..)",
       R"(\\?\unc\server\share\Cadrix\WebView2)", R"(\\?\unc\server\share\Cadrix)",
       R"(\\?\unc\server\share\Cadrix\Cadrix.html)", "file:////server/share/Cadrix/Cadrix.html"},
      {"\\\\.\\ drive path", windows, R"(\\.\D:\Data)", R"(\\.\D:\Data\Cadrix\WebView2)", R"(\\.\D:\Data\Cadrix)",
       R"(\\.\D:\Data\Cadrix\Cadrix.html)", "file:///D:/Data/Cadrix/Cadrix.html"},
      {"\\\\.\\UNC share", windows, R"(\\.\UNC\server\share)", R"(\\.\UNC\server\share\Cadrix\WebView2)",
       R"(\\.\UNC\server\share\Cadrix)", R"(\\.\UNC\server\share\Cadrix\Cadrix.html)",
       "file:////server/share/Cadrix/Cadrix.html"},
      {"beyond 260 characters: nothing cut", windows, "C:" + longWindows + R"(\x\..)",
       "C:" + longWindows + R"(\Cadrix\WebView2)", "C:" + longWindows + R"(\Cadrix)",
       "C:" + longWindows + R"(\Cadrix\Cadrix.html)", "file:///C:" + longSlashed + "/Cadrix/Cadrix.html"},
      {"outside the basic plane", windows, R"(C:\Users\𠀀😀\AppData\Local)",
       R"(C:\Users\𠀀😀\AppData\Local\Cadrix\WebView2)", R"(C:\Users\𠀀😀\AppData\Local\Cadrix)",
       R"(C:\Users\𠀀😀\AppData\Local\Cadrix\Cadrix.html)",
       "file:///C:/Users/%F0%A0%80%80%F0%9F%98%80/AppData/Local/Cadrix/Cadrix.html"},
      {"outside the basic plane, on a share", windows, R"(\\服务器\𠀀)", R"(\\服务器\𠀀\Cadrix\WebView2)",
       R"(\\服务器\𠀀\Cadrix)", R"(\\服务器\𠀀\Cadrix\Cadrix.html)",
       "file:////%E6%9C%8D%E5%8A%A1%E5%99%A8/%F0%A0%80%80/Cadrix/Cadrix.html"},
      {"control characters", windows, "C:\\a\nb\x01\x7f", "C:\\a\nb\x01\x7f\\Cadrix\\WebView2",
       "C:\\a\nb\x01\x7f\\Cadrix", "C:\\a\nb\x01\x7f\\Cadrix\\Cadrix.html", "file:///C:/a%0Ab%01%7F/Cadrix/Cadrix.html"},
      {"POSIX: dot-dot climbs to / and no further", posix, "/home/ann/../../../../etc", "/etc/Cadrix/WebView2",
       "/etc/Cadrix", "/etc/Cadrix/Cadrix.html", "file:///etc/Cadrix/Cadrix.html"},
      {"POSIX: outside the basic plane", posix, "/home/𠀀😀", "/home/𠀀😀/Cadrix/WebView2", "/home/𠀀😀/Cadrix",
       "/home/𠀀😀/Cadrix/Cadrix.html", "file:///home/%F0%A0%80%80%F0%9F%98%80/Cadrix/Cadrix.html"},
      {"POSIX: a name that is not UTF-8", posix, "/home/\xff\xfe", "/home/\xff\xfe/Cadrix/WebView2",
       "/home/\xff\xfe/Cadrix", "/home/\xff\xfe/Cadrix/Cadrix.html", "file:///home/%FF%FE/Cadrix/Cadrix.html"},
      {"POSIX: beyond 260 characters", posix, longSlashed, longSlashed + "/Cadrix/WebView2", longSlashed + "/Cadrix",
       longSlashed + "/Cadrix/Cadrix.html", "file://" + longSlashed + "/Cadrix/Cadrix.html"},
  };
}

// The fake's default probe reports a version, so the start-up reaches create and the data folder
// can be read from the settings it was given. No row fills networkFolders, so the fake reports
// even the shares as local, and its realFolder hands the path back unchanged.
TEST(HostilePaths, LocalAppDataGivesTheDataFolderToTheView) {
  for (const HostileBase& c : hostileBases()) {
    SCOPED_TRACE(c.name);
    // A new launcher for each row, because the log and the recorded settings would otherwise carry
    // over from the row before.
    Launcher launcher;
    launcher.system.style = c.style;
    // Replaces the plain value that the Launcher constructor put there.
    launcher.system.variables["LocalAppData"] = c.localAppData;
    ASSERT_EQ(launcher.launch(), 0);
    // The settings stay empty if create was not called, so this has to hold before they are read
    // below. A failed ASSERT leaves the whole test, and the remaining rows do not run.
    ASSERT_TRUE(launcher.window.settings.has_value());
    EXPECT_EQ(launcher.window.settings->dataFolder, c.dataFolder);
  }
}

TEST(HostilePaths, LocalAppDataGivesThePageFileAndItsUrlToTheFallback) {
  for (const HostileBase& c : hostileBases()) {
    SCOPED_TRACE(c.name);
    Launcher launcher;
    launcher.system.style = c.style;
    launcher.system.variables["LocalAppData"] = c.localAppData;
    // A probe result without a version sends the start-up to the browser instead of the window,
    // which is the way to the page file and its URL.
    launcher.window.probed = {};
    ASSERT_EQ(launcher.launch(), 0);
    const CallLog expected = {
        "restrictDllSearch",
        "environment LocalAppData",
        "probe",
        "createFolders " + c.pageFolder,
        "writeFile " + c.pageFile,
        "openUrl " + c.url,
    };
    EXPECT_EQ(launcher.log, expected);
    // The bytes need a check of their own, since the fake logs a write by its path alone.
    EXPECT_EQ(launcher.system.writtenBytes, Launcher::page);
  }
}

// Relative to wherever the program was started, the page file would land
// anywhere; a share without a server or share name would make Windows look
// for a server called "Cadrix" or send the page to a server's device. Such a
// value counts as unset.
TEST(HostilePaths, ALocalAppDataThatIsNoUsableBaseCountsAsUnset) {
  // There is no column for the result: the rows differ in their input, and what is expected
  // depends on the style alone.
  struct Case {
    PathStyle style;
    std::string localAppData;
  };
  const Case cases[] = {
      {PathStyle::windows, R"(..\Local)"},
      {PathStyle::windows, "Local"},
      {PathStyle::windows, "."},
      {PathStyle::windows, R"(\Users\Ann)"},  // the current drive's root
      {PathStyle::windows, "C:Users"},        // C:'s current folder
      {PathStyle::windows, "C:"},
      {PathStyle::windows, R"(\\)"},
      {PathStyle::windows, "//"},
      {PathStyle::windows, R"(\\\)"},
      {PathStyle::windows, R"(\\\share)"},
      {PathStyle::windows, R"(\\server)"},
      {PathStyle::windows, R"(\\server\)"},
      {PathStyle::windows, R"(\\server\\share)"},
      {PathStyle::windows, R"(\\server\..)"},
      {PathStyle::windows, R"(\\?\)"},
      {PathStyle::windows, R"(\\?\C:)"},
      {PathStyle::windows, R"(\\.\C:)"},  // the volume itself
      {PathStyle::windows, R"(\\?\UNC\server)"},
      {PathStyle::windows, R"(\\?\UNC\server\)"},
      {PathStyle::windows, R"(\\.\pipe\local)"},
      {PathStyle::windows, R"(\\?\Volume{26a21bda-a627-11d7-9931-806e6f6e6963}\Users)"},
      {PathStyle::posix, "home/ann"},
      {PathStyle::posix, "~/.local/share"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.localAppData);
    Launcher launcher;
    launcher.system.style = c.style;
    launcher.system.variables["LocalAppData"] = c.localAppData;
    const bool windows = c.style == PathStyle::windows;
    launcher.system.temporary = windows ? R"(C:\Users\Ann\AppData\Local\Temp)" : "/tmp";
    launcher.window.probed = {};
    ASSERT_EQ(launcher.launch(), 0);
    const CallLog expected =
        windows ? CallLog{"restrictDllSearch", "environment LocalAppData", "temporaryFolder", "probe",
                          R"(createFolders C:\Users\Ann\AppData\Local\Temp\Cadrix)",
                          R"(writeFile C:\Users\Ann\AppData\Local\Temp\Cadrix\Cadrix.html)",
                          "openUrl file:///C:/Users/Ann/AppData/Local/Temp/Cadrix/Cadrix.html"}
                : CallLog{"restrictDllSearch", "environment LocalAppData", "temporaryFolder", "probe",
                          "createFolders /tmp/Cadrix", "writeFile /tmp/Cadrix/Cadrix.html",
                          "openUrl file:///tmp/Cadrix/Cadrix.html"};
    EXPECT_EQ(launcher.log, expected);
  }
}

}  // namespace
}  // namespace cadrix
