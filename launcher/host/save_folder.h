#pragma once
// One download's own folder inside the download folder, where the engine
// writes it: owner-only, so no other user who may write to the download
// folder (a group's shared folder, or a sticky one) can plant a link where
// the engine opens its file, and on the same file system, so the finished
// file moves out without a copy. The run holds a lock on the folder while
// the download lasts, so that a later start tells the folders of a run that
// died from those of one still running, and sweeps only the former.

#include <cstdint>
#include <string>
#include <string_view>

#include "descriptor.h"

namespace cadrix {

class SaveFolder {
 public:
  // Makes one in `downloadFolder`; when it cannot, valid() is false and
  // `refusal` says why, in the user's words.
  SaveFolder(const std::string& downloadFolder, std::string& refusal);
  SaveFolder(const SaveFolder&) = delete;
  SaveFolder& operator=(const SaveFolder&) = delete;
  // Removes the file if it is still there, then the folder.
  ~SaveFolder();

  bool valid() const { return folder_.valid(); }

  // Where the engine writes. It opens the path by name and follows links,
  // so the path leads through this process's own descriptor of the folder
  // (/proc/PID/fd/N): another user may rename the folder or plant a link in
  // its place in the download folder, and the file still lands in it.
  std::string enginePath() const;

  // Moves the finished file out to the download folder under the plain name,
  // or numbered beside files of that name, never replacing one, once it is
  // a regular file of this user's with no other name. Gives the name it
  // took, or "" and the reason in `refusal`.
  std::string publish(std::string_view plainName, std::string& refusal);

  // Whether the download folder's file system could hold `bytes` more, the
  // file written so far counted as free.
  bool hasRoomFor(std::uint64_t bytes) const;

 private:
  std::string path_;  // the folder's path, for when /proc is not there
  std::string name_;  // its name in the download folder
  Descriptor downloadFolder_;
  Descriptor folder_;
};

// Removes each save folder that a run no longer alive left in the download
// folder, with the one file in it, and nothing else: not a folder still
// locked, not one that holds anything else, not one of another user's.
void sweepAbandonedSaveFolders(const std::string& downloadFolder);

// Whether `name` is one SaveFolder gives its folders.
bool isSaveFolderName(std::string_view name);

}  // namespace cadrix
