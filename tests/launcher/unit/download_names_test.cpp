/*
 * Pins down how a download is named and where it goes: a suggested name is made plain, a counter
 * is added on later attempts, and a folder is chosen. The functions are called directly, without
 * the fake system, and the folder check is passed in as a lambda, so the choice of folder does not
 * depend on the disk. Tables of input and expected result run under a trace that names the failing
 * row.
 */
#include "download_names.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace cadrix {
namespace {

TEST(DownloadNames, PlainNameCanNameNoOtherFolder) {
  struct Case {
    std::string_view suggested;
    std::string_view plain;
  };
  // A slash, a control character or DEL becomes one underscore, so "../../etc/passwd" keeps its
  // dots but turns into a single name. The NUL row gives its length, 3, because a view made from
  // the bare literal would end after "a".
  const Case cases[] = {
      {"栎盏-3张.zip", "栎盏-3张.zip"},
      {"photo.jpg", "photo.jpg"},
      {"../../etc/passwd", ".._.._etc_passwd"},
      {"/tmp/x.zip", "_tmp_x.zip"},
      {"a\nb.zip", "a_b.zip"},
      {std::string_view("a\0b", 3), "a_b"},
      {"tab\there\x7f.png", "tab_here_.png"},
      {"", "下载"},
      {".", "下载"},
      {"..", "下载"},
      // Only the bare names are folders; these are ordinary file names.
      {"...", "..."},
      {"..zip", "..zip"},
      {".hidden", ".hidden"},
      {R"(a\b.zip)", R"(a\b.zip)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.suggested);
    EXPECT_EQ(plainFileName(c.suggested), c.plain);
  }
}

TEST(DownloadNames, CounterStandsBeforeTheExtension) {
  struct Case {
    std::string_view name;
    int attempt;
    std::string_view numbered;
  };
  // The last dot divides name from extension, so the counter in "archive.tar.gz" stands before
  // ".gz". A dot at the very start or end begins no extension, and attempt 1 adds no counter.
  const Case cases[] = {
      {"a.zip", 1, "a.zip"},
      {"a.zip", 2, "a (2).zip"},
      {"a.zip", 10, "a (10).zip"},
      {"栎盏-3张.zip", 3, "栎盏-3张 (3).zip"},
      {"archive.tar.gz", 2, "archive.tar (2).gz"},
      {"README", 2, "README (2)"},
      {".hidden", 2, ".hidden (2)"},
      {"trailing.", 2, "trailing. (2)"},
      {"a.b c", 2, "a (2).b c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " #" + std::to_string(c.attempt));
    EXPECT_EQ(numberedName(c.name, c.attempt), c.numbered);
  }
}

TEST(DownloadNames, LongNamesAreShortenedOnACharacterBoundaryToFitTheFileSystem) {
  const std::string ascii = std::string(300, 'x') + ".zip";
  // The limit covers the whole name: 251 + 4 bytes here, and 247 + 4 + 4 with the counter below,
  // both 255.
  EXPECT_EQ(numberedName(ascii, 1), std::string(251, 'x') + ".zip");
  EXPECT_EQ(numberedName(ascii, 2), std::string(247, 'x') + " (2).zip");

  // 100 three-byte characters: 255 − 4 = 251 bytes hold 83 of them (249
  // bytes); beside " (2).png", 247 bytes hold 82.
  std::string chinese;
  for (int i = 0; i < 100; ++i) chinese += "图";
  std::string kept;
  for (int i = 0; i < 83; ++i) kept += "图";
  EXPECT_EQ(numberedName(chinese + ".png", 1), kept + ".png");
  EXPECT_EQ(numberedName(chinese + ".png", 2), kept.substr(0, 82 * 3) + " (2).png");

  // An extension with no room beside it is shortened with the rest.
  const std::string longExtension = "a." + std::string(300, 'e');
  EXPECT_EQ(numberedName(longExtension, 2), ("a." + std::string(249, 'e')) + " (2)");
  for (const std::string& name : {ascii, chinese + ".png", longExtension}) {
    // " (9999)" takes seven bytes instead of four, so the cut has to follow the length of the
    // counter.
    EXPECT_LE(numberedName(name, 9999).size(), longestFileName);
  }
}

TEST(DownloadNames, FolderIsTheConfiguredOneThenDownloadsThenHome) {
  struct Case {
    std::optional<std::string> configured;
    std::set<std::string> folders;
    std::string_view chosen;
  };
  // Home is the last resort and is returned although the set does not list it. In the last row the
  // empty path passes the folder check, yet it still counts as not configured.
  const Case cases[] = {
      {"/home/ann/下载", {"/home/ann/下载", "/home/ann/Downloads"}, "/home/ann/下载"},
      {"/home/ann/下载", {"/home/ann/Downloads"}, "/home/ann/Downloads"},
      {"/home/ann/下载", {}, "/home/ann"},
      {std::nullopt, {"/home/ann/Downloads"}, "/home/ann/Downloads"},
      {std::nullopt, {}, "/home/ann"},
      {"", {"/home/ann/Downloads", ""}, "/home/ann/Downloads"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.configured.value_or("(none)"));
    const auto isFolder = [&](const std::string& path) { return c.folders.contains(path); };
    EXPECT_EQ(downloadFolder(c.configured, "/home/ann", isFolder), c.chosen);
  }
  // A home of "/" must not give "//Downloads", which the lambda would refuse.
  EXPECT_EQ(downloadFolder(std::nullopt, "/", [](const std::string& path) { return path == "/Downloads"; }),
            "/Downloads");
}

}  // namespace
}  // namespace cadrix
