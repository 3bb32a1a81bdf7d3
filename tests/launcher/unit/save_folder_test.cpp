/*
 * Runs SaveFolder and the sweep against real files in a temporary download folder. A SaveFolder
 * makes a hidden folder inside the download folder, the engine writes at enginePath(), publish()
 * moves the file out under a free name, and the destructor removes what is left. When a run is
 * killed before that, sweepAbandonedSaveFolders later finishes or clears its folder. Failures come
 * back as text in the refusal string, which the tests compare word for word.
 */
#include "save_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace cadrix {
namespace {

namespace fs = std::filesystem;

// A download folder of the test's own, removed after it.
class SaveFolderTest : public testing::Test {
 protected:
  // mkdtemp writes the chosen name over the X's, so it needs a writable string, and the path is
  // taken from there afterwards. If it fails, the fatal assertion keeps the test body from
  // running.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "cadrix-save-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder = pattern;
  }
  void TearDown() override { fs::remove_all(folder); }

  // Sorted, because a directory is listed in no set order. Hidden entries are included, so a save
  // folder that was left behind shows up here.
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
  }
  static void write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }
  // What the engine does: it writes the file at the path it was given.
  static void writeAsTheEngine(const SaveFolder& save, const std::string& text) {
    write(save.enginePath(), text);
  }

  fs::path folder;
};

TEST(SaveFolderName, IsThePrefixAndEightLowerCaseHexadecimalDigits) {
  const struct {
    std::string_view name;
    bool ours;
  } cases[] = {
      {".cadrix-saving-0123abcd", true},  {".cadrix-saving-0123ABCD", false}, {".cadrix-saving-0123abc", false},
      {".cadrix-saving-0123abcde", false}, {".cadrix-saving-0123abcg", false}, {"cadrix-saving-0123abcd", false},
      {".cadrix-0123abcd.part", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isSaveFolderName(c.name), c.ours);
  }
}

// With a.zip taken, the new file must become "a (2).zip" and the earlier one stay. The inner block
// matters: the save folder goes when `save` is destroyed, and only then can the listing show the
// two files alone.
TEST_F(SaveFolderTest, IsOwnerOnlyAndMovesTheFileOutNumberedBesideOthersOfItsName) {
  write(folder / "a.zip", "earlier");
  std::string refusal;
  {
    SaveFolder save(folder.string(), "a.zip", refusal);
    ASSERT_TRUE(save.valid()) << refusal;
    const std::vector<std::string> made = names();
    // The save folder and the earlier a.zip. The folder is made[0] because a dot sorts before a
    // letter.
    ASSERT_EQ(made.size(), 2u);
    EXPECT_TRUE(isSaveFolderName(made[0])) << made[0];
    // Compared exactly, so any permission for group or others fails the test.
    EXPECT_EQ(fs::status(folder / made[0]).permissions(), fs::perms::owner_all);
    writeAsTheEngine(save, "new");
    EXPECT_EQ(save.publish(refusal), "a (2).zip") << refusal;
  }
  EXPECT_EQ(names(), (std::vector<std::string>{"a (2).zip", "a.zip"}));
  // Three bytes are "new"; the file that was there before holds the seven of "earlier".
  EXPECT_EQ(fs::file_size(folder / "a (2).zip"), 3u);
}

// publish() accepts only a regular file with a single name. In each row it must return an empty
// string, give the reason, and leave nothing in the download folder.
TEST_F(SaveFolderTest, RefusesToPublishAFileThatIsNotOneOfItsOwn) {
  const struct {
    const char* name;
    void (*plant)(const fs::path& file);
    std::string refusal;
  } cases[] = {
      {"nothing written", [](const fs::path&) {}, "路径不存在"},
      {"a link", [](const fs::path& file) { fs::create_symlink("/etc/passwd", file); }, "下载的文件在保存时被替换"},
      {"a second name",
       [](const fs::path& file) {
         // The file itself is an ordinary one, so its type gives nothing away; only the link count
         // of two shows that it can be reached by another name.
         write(file, "x");
         fs::create_hard_link(file, file.parent_path() / "other");
       },
       "下载的文件在保存时被替换"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string refusal;
    {
      SaveFolder save(folder.string(), "a.zip", refusal);
      ASSERT_TRUE(save.valid()) << refusal;
      c.plant(fs::path(save.enginePath()));
      EXPECT_EQ(save.publish(refusal), "");
      EXPECT_EQ(refusal, c.refusal);
      // The planted second name goes with the folder only if it is empty.
      fs::remove(fs::path(save.enginePath()).parent_path() / "other");
    }
    // Checked after the block, once the destructor has run: neither the refused file nor the save
    // folder remains.
    EXPECT_EQ(names(), std::vector<std::string>{});
  }
}

// The plain name counts as number 1, followed by "a (2).zip" up to "a (9999).zip". With all 9999
// taken, publish() must give up with a message and overwrite none.
TEST_F(SaveFolderTest, SaysWhenEveryNumberedNameIsTaken) {
  for (int number = 1; number <= 9999; ++number) {
    write(folder / (number == 1 ? "a.zip" : "a (" + std::to_string(number) + ").zip"), "");
  }
  std::string refusal;
  SaveFolder save(folder.string(), "a.zip", refusal);
  writeAsTheEngine(save, "new");
  EXPECT_EQ(save.publish(refusal), "");
  EXPECT_EQ(refusal, "同名的文件太多");
}

// The constructor reports failure through valid() and the refusal text, so callers must ask
// valid() before they use the object.
TEST_F(SaveFolderTest, CannotBeMadeInAFolderThatIsNotThere) {
  std::string refusal;
  const SaveFolder save((folder / "missing").string(), "a.zip", refusal);
  EXPECT_FALSE(save.valid());
  EXPECT_EQ(refusal, "路径不存在");
}

// What a killed run leaves: its folder, owner-only and unlocked, with `files` in it.
void plantSaveFolder(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& files) {
  fs::create_directory(path);
  // Set explicitly, because create_directory leaves the mode to the umask and the sweep passes
  // over a folder that others can read.
  fs::permissions(path, fs::perms::owner_all);
  for (const auto& [name, text] : files) std::ofstream(path / name) << text;
}

// The planted folders cover each outcome. One with "name" and "complete" is published under that
// name, one with only a "part" is removed, and one with a file the sweep does not know, with wider
// permissions or still in use stays as it is.
TEST_F(SaveFolderTest, ASweepFinishesWhatKilledRunsCompletedAndRemovesOnlyWhatTheyNeverDid) {
  std::string refusal;
  const SaveFolder running(folder.string(), "照片.zip", refusal);
  writeAsTheEngine(running, "still being written");
  // The parent of the engine's path is a symbolic link, so the save folder's random name has to be
  // read from the link's target.
  const std::string runningName =
      fs::read_symlink(fs::path(running.enginePath()).parent_path()).filename().string();
  write(folder / "a.zip", "the user's");
  // The user already has an a.zip, so this one must come out as "a (2).zip".
  plantSaveFolder(folder / ".cadrix-saving-00000001", {{"name", "a.zip"}, {"complete", "done"}});
  plantSaveFolder(folder / ".cadrix-saving-00000002", {{"name", "b.png"}, {"complete", "also done"}});
  // A name that names another folder is made plain again.
  plantSaveFolder(folder / ".cadrix-saving-00000003", {{"name", "../c.jpg"}, {"complete", "third"}});
  plantSaveFolder(folder / ".cadrix-saving-0000dead", {{"name", "d.zip"}, {"part", "half"}});
  plantSaveFolder(folder / ".cadrix-saving-0000dea2", {{"part", "half, from before names were kept"}});
  // The user's own, by names alike.
  plantSaveFolder(folder / ".cadrix-saving-0000beef", {{"notes.txt", "kept"}});
  // Complete and named, yet left alone: the extra notes.txt is enough to make it the user's.
  plantSaveFolder(folder / ".cadrix-saving-0000bee2", {{"name", "e.zip"}, {"complete", "kept"}, {"notes.txt", ""}});
  fs::create_directory(folder / ".cadrix-saving-0000cafe");  // readable by others: never one of ours
  write(folder / ".cadrix-saving-0000cafe" / "complete", "kept");
  write(folder / ".cadrix-saving-0000f00d", "a file");
  fs::create_directory(folder / ".cadrix-photos");

  std::vector<std::string> finished = sweepAbandonedSaveFolders(folder.string());

  std::sort(finished.begin(), finished.end());
  // The slash in "../c.jpg" becomes an underscore, which keeps the file inside the download folder
  // as ".._c.jpg".
  EXPECT_EQ(finished, (std::vector<std::string>{".._c.jpg", "a (2).zip", "b.png"}));
  std::vector<std::string> expected = {".._c.jpg", ".cadrix-photos", ".cadrix-saving-0000bee2",
                                       ".cadrix-saving-0000beef", ".cadrix-saving-0000cafe",
                                       ".cadrix-saving-0000f00d", "a (2).zip", "a.zip", "b.png", runningName};
  // The running folder's name is random, so its place in the list is not known beforehand.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names(), expected);
  // The content proves that the numbered file is the finished download and not the user's own
  // a.zip moved aside.
  std::ifstream moved(folder / "a (2).zip");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(moved), {}), "done");
  EXPECT_TRUE(fs::exists(running.enginePath()));
}

// The download folder is renamed between the engine's write and publish(). The file must still
// land in the same folder, and downloadFolderNow() must give its new path, not the one passed to
// the constructor.
TEST_F(SaveFolderTest, TellsWhereTheDownloadFolderIsAfterItWasRenamed) {
  std::string refusal;
  SaveFolder save(folder.string(), "a.zip", refusal);
  writeAsTheEngine(save, "whole");
  const fs::path renamed = folder.string() + " renamed";
  fs::rename(folder, renamed);
  EXPECT_EQ(save.publish(refusal), "a.zip") << refusal;
  EXPECT_EQ(save.downloadFolderNow(), renamed.string());
  EXPECT_TRUE(fs::exists(renamed / "a.zip"));
  // Put back because TearDown removes the folder by its first name.
  fs::rename(renamed, folder);
}

}  // namespace
}  // namespace cadrix
