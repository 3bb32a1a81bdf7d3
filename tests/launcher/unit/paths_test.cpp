/*
 * Checks three questions the launcher answers from path text: what root a path has, whether it can
 * serve as a base folder, and whether a single name stays as written under Win32. Each test walks
 * a table, and a failing row is named by its path or name while the later rows still run. The
 * first two functions take the path style as an argument, so one run covers both the Windows and
 * the POSIX rules. isKeptName takes no style, because it is about Win32 names alone.
 */
#include "paths.h"

#include <gtest/gtest.h>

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
    // How many characters of the path the root takes. A drive root includes its separator, so
    // `C:\x` gives 3, but a share stops before the one that follows it, so `\\server\share\x`
    // gives 2 + 6 + 1 + 5 = 14.
    std::size_t length;
  };
  // The near misses matter most here. A digit is no drive letter, so `1:\x` is relative. A device
  // prefix counts as a drive or share only if the rest is whole: `\\?\C:` lacks the separator and
  // `\\?\UNC\server` the share, so both fall back to the bare four-character device root.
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

// Two conditions must both hold: the root is a drive, with or without a device prefix, or the
// POSIX root, and the names below it are ones Win32 keeps. Shares are refused in each spelling.
TEST(PathRoot, AUsableBaseHasADriveRootAndNamesThatWin32Keeps) {
  struct Case {
    PathStyle style;
    std::string_view path;
    bool usable;
  };
  // A ".." between names does not spoil a base, as `C:\Users\Ann\..\..\x` shows, although
  // isKeptName refuses ".." as a name. For POSIX only a leading slash counts, so "~/x" is refused
  // and not expanded.
  const Case cases[] = {
      {windows, R"(C:\Users\Ann Lee\AppData\Local)", true},
      {windows, "C:/Users", true},
      {windows, R"(C:\)", true},
      {windows, R"(\\?\C:\Users)", true},
      {windows, R"(\\.\D:\Data)", true},
      {windows, R"(C:\Users\Ann\..\..\x)", true},
      {windows, R"(\\server\share)", false},  // on the network
      {windows, R"(\\server\share\profiles)", false},
      {windows, "//server/share", false},
      {windows, R"(\\?\UNC\server\share)", false},
      {windows, R"(\\.\UNC\server\share\x)", false},
      {windows, R"(C:\x.)", false},  // a name that Win32 trims
      {windows, R"(\\?\C:\x\CON)", false},
      {windows, R"(C:\x:stream)", false},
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

// Reserved names match in any letter case, and only the part before the first dot counts, less its
// trailing spaces: "CON .txt" and "NUL.tar.gz" are refused. COM and LPT are reserved with one
// digit, so "COM10" and "COM" are kept. The bytes C2 B9 and C2 B3 are superscript one and three in
// UTF-8, which count as digits too. Of the control characters, 1F is refused and 7F kept.
TEST(PathRoot, AKeptNameIsOneThatWin32NeitherTrimsNorReserves) {
  const struct {
    std::string_view name;
    bool kept;
  } cases[] = {
      {"Local", true}, {".config", true}, {"x .y", true}, {" x", true}, {"...x", true}, {"用户", true},
      {"CONSOLE", true}, {"COM10", true}, {"COM", true}, {"LPT", true}, {"CON2", true}, {"x\x7f", true},
      {"", false}, {".", false}, {"..", false}, {"...", false}, {"x.", false}, {"x ", false}, {"x. ", false},
      {"CON", false}, {"con", false}, {"Con.txt", false}, {"CON .txt", false}, {"NUL.tar.gz", false},
      {"PRN", false}, {"AUX", false}, {"COM0", false}, {"COM9", false}, {"lpt1", false}, {"COM\xC2\xB9", false},
      {"LPT\xC2\xB3", false}, {"CONIN$", false}, {"CONOUT$", false},
      {"x:y", false}, {"a<b", false}, {"a>b", false}, {"a\"b", false}, {"a|b", false}, {"a?b", false},
      {"a*b", false}, {"a\tb", false}, {"a\x1f", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isKeptName(c.name), c.kept);
  }
}

}  // namespace
}  // namespace cadrix
