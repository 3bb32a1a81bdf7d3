#pragma once
// One download's own folder inside the download folder, where the engine
// writes it: owner-only, so no other user who may write to the download
// folder (a group's shared folder, or a sticky one) can plant a link where
// the engine opens its file, and on the same file system, so the finished
// file moves out without a copy. The run holds a lock on the folder while
// the download lasts, so that a later start tells the folders of a run that
// died from those of one still running. The folder also holds the
// download's name, and the file is renamed once the engine has written it
// whole: a later start finishes the move of a complete download and sweeps
// only what was never complete.
//
// A disk that shows one owner and one mode for every entry whatever was
// asked (a FAT or exFAT stick, NTFS or SMB mounted without per-file modes)
// cannot make a folder owner-only: there the folder is taken as private as
// the disk lets it be. Such disks make no links either, which is what the
// privacy keeps out.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "descriptor.h"

namespace cadrix {

class SaveFolder {
 public:
  // Makes one in `downloadFolder` for the download `plainName`; when it
  // cannot, valid() is false and `refusal` says why, in the user's words.
  SaveFolder(const std::string& downloadFolder, std::string_view plainName, std::string& refusal);
  SaveFolder(const SaveFolder&) = delete;
  SaveFolder& operator=(const SaveFolder&) = delete;
  // Removes what is still in it, then the folder.
  ~SaveFolder();

  bool valid() const { return folder_.valid(); }

  // Where the engine writes. It opens the path by name and follows links,
  // so the path leads through this process's own descriptor of the folder
  // (/proc/PID/fd/N): another user may rename the folder or plant a link in
  // its place in the download folder, and the file still lands in it. On a
  // disk that cannot make the folder private, the file is made first and
  // the path leads through the descriptor of the file itself.
  std::string enginePath() const;
  // Whether the engine writes over a file made for it.
  bool fileMade() const { return file_.valid(); }

  // Records that the engine has written the file whole, then moves it out
  // to the download folder under its name, or numbered beside files of that
  // name, never replacing one, once it is a regular file of this user's
  // with no other name. Gives the name it took, or "" and the reason in
  // `refusal`.
  std::string publish(std::string& refusal);

  // Whether the download folder's file system could hold `bytes` more, the
  // file written so far counted as free.
  bool hasRoomFor(std::uint64_t bytes) const;

  // Where the download folder is now: a user may have renamed it meanwhile.
  std::string downloadFolderNow() const;

 private:
  std::string given_;  // the download folder as it was named
  std::string plainName_;
  std::string path_;  // the folder's path, for when /proc is not there
  std::string name_;  // its name in the download folder
  bool modesKept_ = true;  // the disk keeps owners and modes
  Descriptor downloadFolder_;
  Descriptor folder_;
  Descriptor file_;  // the engine's file, where made first
};

// Goes through the save folders that runs no longer alive left in the
// download folder: finishes the move of each complete download (its names
// are given back) and removes each folder that never held one, and touches
// nothing else: not a folder still locked, not one that holds anything
// else, not one of another user's.
std::vector<std::string> sweepAbandonedSaveFolders(const std::string& downloadFolder);

// Whether `name` is one SaveFolder gives its folders.
bool isSaveFolderName(std::string_view name);

}  // namespace cadrix
