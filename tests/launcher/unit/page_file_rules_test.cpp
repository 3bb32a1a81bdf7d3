#include "page_file_rules.h"

#include <gtest/gtest.h>

namespace cadrix {
namespace {

// The numbers are Win32's, written out: GENERIC_WRITE 0x40000000,
// FILE_LIST_DIRECTORY 1, FILE_SHARE_READ 1, FILE_SHARE_WRITE 2, CREATE_NEW 1,
// CREATE_ALWAYS 2, OPEN_EXISTING 3, TRUNCATE_EXISTING 5, FILE_ATTRIBUTE_NORMAL
// 0x80, FILE_FLAG_OPEN_REPARSE_POINT 0x00200000, FILE_FLAG_BACKUP_SEMANTICS
// 0x02000000.
TEST(PageFileOpen, ReplacesAHiddenFileRefusesALockedOneAndOpensNoLinkThrough) {
  const struct {
    const char* name;
    OpenMode mode;
    OpenMode expected;
  } cases[] = {
      // Write only, shared with no one, opened as it stands: not CREATE_ALWAYS
      // or TRUNCATE_EXISTING, which refuse a hidden or system file.
      {"an existing page file", existingPageFileMode(), {0x40000000, 0, 3, 0x00200000}},
      // Never an existing one, so a dangling link fails instead of making its target.
      {"a new page file", newPageFileMode(), {0x40000000, 0, 1, 0x00200080}},
      // Others may read and write in it but not rename or delete it.
      {"the page folder", pageFolderMode(), {0x1, 0x3, 3, 0x02200000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.mode.access, c.expected.access);
    EXPECT_EQ(c.mode.share, c.expected.share);
    EXPECT_EQ(c.mode.disposition, c.expected.disposition);
    EXPECT_EQ(c.mode.flagsAndAttributes, c.expected.flagsAndAttributes);
  }
}

// Two starts at once: the other one holds the page file while it writes it,
// or made it after this one found none. ERROR_FILE_NOT_FOUND 2,
// ERROR_ACCESS_DENIED 5, ERROR_SHARING_VIOLATION 32, ERROR_FILE_EXISTS 80.
TEST(PageFileOpen, WaitsOutAnotherStartOfTheProgramBrieflyAndNothingElse) {
  using enum AfterFailedOpen;
  const struct {
    bool creating;
    std::uint32_t error;
    int attempt;
    AfterFailedOpen next;
  } cases[] = {
      {false, 2, 1, createANewFile},
      {true, 80, 2, openTheExistingFile},
      {false, 32, 1, waitThenOpenTheExistingFile},
      {true, 32, 2, waitThenOpenTheExistingFile},
      {false, 32, 39, waitThenOpenTheExistingFile},
      {false, 32, 40, giveUp},  // two seconds, 50 ms apart
      {true, 80, 40, giveUp},
      {false, 2, 40, giveUp},
      {false, 5, 1, giveUp},  // read-only, or not this user's
      {true, 5, 2, giveUp},
      {true, 2, 2, giveUp},  // the folder went away
      {false, 80, 1, giveUp},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "creating " << c.creating << ", error " << c.error << ", attempt " << c.attempt);
    EXPECT_EQ(afterFailedOpen(c.creating, c.error, c.attempt), c.next);
  }
  EXPECT_EQ(pageFileRetryMilliseconds, 50u);
}

TEST(PageFileOpen, TakesOnlyAPlainFolderAndAPlainFileWithOneName) {
  // FILE_ATTRIBUTE_READONLY 1, HIDDEN 2, SYSTEM 4, DIRECTORY 0x10, ARCHIVE
  // 0x20, NORMAL 0x80, REPARSE_POINT 0x400.
  EXPECT_TRUE(isPlainFolder(0x10));
  EXPECT_TRUE(isPlainFolder(0x10 | 0x2 | 0x4));
  EXPECT_FALSE(isPlainFolder(0x10 | 0x400));  // a junction or a link to a folder
  EXPECT_FALSE(isPlainFolder(0x20));
  EXPECT_FALSE(isPlainFolder(0xFFFFFFFF));  // INVALID_FILE_ATTRIBUTES: nothing there

  EXPECT_TRUE(isPlainFile(0x80, 1));
  EXPECT_TRUE(isPlainFile(0x20 | 0x2 | 0x4, 1));  // hidden and system: its content is replaced
  EXPECT_FALSE(isPlainFile(0x20 | 0x400, 1));    // a symbolic link, opened as itself
  EXPECT_FALSE(isPlainFile(0x10, 1));
  EXPECT_FALSE(isPlainFile(0x20, 2));  // a hard link: another file shares its bytes
}

TEST(PageFileOpen, TheFileMustBeTheOneNamedInItsFolder) {
  const struct {
    std::string_view file;
    std::string_view folder;
    bool named;
  } cases[] = {
      {R"(\Users\Ann\AppData\Local\Cadrix\Cadrix.html)", R"(\Users\Ann\AppData\Local\Cadrix)", true},
      {R"(\users\ann\appdata\local\cadrix\CADRIX.HTML)", R"(\Users\Ann\AppData\Local\Cadrix)", true},
      {R"(\用户\Cadrix\Cadrix.html)", R"(\用户\Cadrix)", true},
      // Where a link led.
      {R"(\Users\Ann\Documents\thesis.docx)", R"(\Users\Ann\AppData\Local\Cadrix)", false},
      {R"(\Users\Ann\Documents\Cadrix.html)", R"(\Users\Ann\AppData\Local\Cadrix)", false},
      {R"(\Users\Ann\AppData\Local\Cadrix\other.html)", R"(\Users\Ann\AppData\Local\Cadrix)", false},
      {R"(\Users\Ann\AppData\Local\Cadrix\sub\Cadrix.html)", R"(\Users\Ann\AppData\Local\Cadrix)", false},
      {R"(\Users\Ann\AppData\Local\CadrixCadrix.html)", R"(\Users\Ann\AppData\Local\Cadrix)", false},
      {R"(\Cadrix.html)", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(isNamedInFolder(c.file, c.folder, "Cadrix.html"), c.named);
  }
}

}  // namespace
}  // namespace cadrix
