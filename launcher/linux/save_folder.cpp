#include "save_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "download_names.h"
#include "random_suffix.h"
#include "same_file.h"
#include "words.h"

namespace cadrix {
namespace {

constexpr std::string_view namePrefix = ".cadrix-saving-";
constexpr std::size_t randomDigits = 8;  // randomSuffix's
// What a save folder holds: the download's name, the file while the engine
// writes it, and the file once written whole.
constexpr const char* nameFile = "name";
constexpr const char* partFile = "part";
constexpr const char* completeFile = "complete";

// Enough for "a (9999).zip" beside 9,998 earlier downloads of the same name.
constexpr int attemptsPerName = 9999;

// What a move gives when the disk refused the name itself, not the folder.
constexpr int nameRefused = -1;

// Kinds of disk that can show every entry with one owner and one mode, set
// when mounting: FAT and exFAT, NTFS, SMB, and FUSE, through which Debian's
// own drivers of FAT, exFAT and NTFS serve.
constexpr __fsword_t fixedModeDisks[] = {
    0x4d44,      // FAT (msdos, vfat)
    0x2011bab0,  // exFAT
    0x5346544e,  // NTFS (ntfs)
    0x7366746e,  // NTFS (ntfs3)
    0x517b,      // SMB
    0xff534d42,  // SMB (cifs)
    0xfe534d42,  // SMB 2 and 3
    0x65735546,  // FUSE
};

// Whether the name in `parent` is still the folder open as `folder`.
bool stillNamed(int parent, const std::string& name, int folder) {
  struct stat named {}, opened {};
  return ::fstatat(parent, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(folder, &opened) == 0 &&
         sameFile(named, opened);
}

std::string randomName() { return std::string(namePrefix) + randomSuffix(); }

// Whether the disk shows `folder` as it shows its parent, and is of a kind
// that shows every entry alike: then no owner or mode of it means anything.
bool showsFixedModes(int parent, const struct stat& folder) {
  struct statfs disk {};
  struct stat above {};
  if (::fstatfs(parent, &disk) != 0 || ::fstat(parent, &above) != 0) return false;
  bool fixedKind = false;
  for (const __fsword_t kind : fixedModeDisks) fixedKind = fixedKind || disk.f_type == kind;
  return fixedKind && above.st_uid == folder.st_uid && above.st_gid == folder.st_gid &&
         above.st_mode == folder.st_mode;
}

// Whether a save folder is as private as its disk lets it be: this user's
// and owner-only where the disk keeps modes (a folder made with 0700 never
// shows more there), else shown as the disk shows every folder.
bool asPrivateAsTheDiskAllows(int parent, int folder, bool& modesKept) {
  struct stat status {};
  if (::fstat(folder, &status) != 0) return false;
  modesKept = status.st_uid == ::geteuid() && (status.st_mode & 0077) == 0;
  return modesKept || showsFixedModes(parent, status);
}

// Whether `name` in `folder` is a regular file of this user's with no other
// name; on a disk that shows one owner for all, its owner says nothing.
bool isOwnFile(int folder, const char* name, bool modesKept, std::string& refusal) {
  struct stat status {};
  if (::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
    refusal = reasonOf(errno);
    return false;
  }
  if (!S_ISREG(status.st_mode) || status.st_nlink != 1 || (modesKept && status.st_uid != ::geteuid())) {
    refusal = replacedWhileSaving;
    return false;
  }
  return true;
}

// Without rename-without-replace or hard links (FAT and exFAT through their
// FUSE drivers), the name is taken first by a new empty file, which the
// rename then replaces once it is seen to be still that file. Closed first:
// a FUSE driver keeps a replaced file that is still open under a hidden name.
int moveOverReservation(int fromFolder, const char* from, int toFolder, const std::string& to) {
  struct stat reserved {};
  {
    Descriptor reservation(
        ::openat(toFolder, to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600));
    // The save folder was made in this folder: what fails here is the name
    // (fusefat takes no character beyond ASCII, FAT none of "*:<>?\|).
    if (!reservation.valid()) return errno == EPERM || errno == EINVAL || errno == EILSEQ ? nameRefused : errno;
    if (::fstat(reservation.get(), &reserved) != 0) return errno;
  }
  struct stat named {};
  // Another's file now, put there by someone who may write to the folder: the next name.
  if (::fstatat(toFolder, to.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(named, reserved) ||
      !S_ISREG(named.st_mode) || named.st_size != 0) {
    return EEXIST;
  }
  if (::renameat(fromFolder, from, toFolder, to.c_str()) == 0) return 0;
  const int error = errno;
  ::unlinkat(toFolder, to.c_str(), 0);
  return error;
}

// Moves `from` in `fromFolder` to `to` in `toFolder` unless something has
// that name already. Hard links serve on file systems that cannot rename
// without replacing, and a reserved name on those without hard links.
int moveWithoutReplacing(int fromFolder, const char* from, int toFolder, const std::string& to) {
  if (::renameat2(fromFolder, from, toFolder, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
  if (::linkat(fromFolder, from, toFolder, to.c_str(), 0) == 0) {
    ::unlinkat(fromFolder, from, 0);
    return 0;
  }
  if (errno != EPERM && errno != ENOSYS && errno != ENOTSUP) return errno;
  return moveOverReservation(fromFolder, from, toFolder, to);
}

// Moves the complete file out under `plainName`, or numbered beside files
// of that name; gives the name it took, or "" and why.
std::string moveOut(int folder, int downloadFolder, std::string_view plainName, std::string& refusal) {
  int error = EEXIST;
  for (int attempt = 1; attempt <= attemptsPerName && error == EEXIST; ++attempt) {
    const std::string name = numberedName(plainName, attempt);
    error = moveWithoutReplacing(folder, completeFile, downloadFolder, name);
    if (error == 0) return name;
  }
  refusal = error == EEXIST ? std::string(tooManyOfTheName) : error == nameRefused ? std::string(nameRefusedByDisk) : reasonOf(error);
  return {};
}

// Writes the download's name into the new folder; 0 or the errno.
int writeName(int folder, std::string_view plainName) {
  Descriptor file(::openat(folder, nameFile, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600));
  if (!file.valid()) return errno;
  int error = writeAll(file.get(), plainName) ? 0 : errno;
  if (!file.close() && error == 0) error = errno;
  return error;
}

// The name a save folder holds, made plain again: it was read from a disk.
std::string readName(int folder) {
  Descriptor file(::openat(folder, nameFile, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  char bytes[longestFileName + 1];
  const ssize_t length = file.valid() ? ::read(file.get(), bytes, sizeof bytes) : -1;
  return plainFileName(length > 0 ? std::string_view(bytes, std::min<std::size_t>(length, longestFileName)) : "");
}

// Removes what a save folder holds, then the folder, only under its own
// name: another user may have put something else there.
void removeSaveFolder(int parent, const std::string& name, int folder) {
  for (const char* file : {partFile, completeFile, nameFile}) ::unlinkat(folder, file, 0);
  if (stillNamed(parent, name, folder)) ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

struct Contents {
  bool name = false, part = false, complete = false, other = false;
};

// What an open folder holds, read through a descriptor of its own so that
// `folder` stays as it is.
Contents contentsOf(int folder) {
  Contents contents;
  DIR* listing = ::fdopendir(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (listing == nullptr) {
    contents.other = true;
    return contents;
  }
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (name == nameFile) {
      contents.name = true;
    } else if (name == partFile) {
      contents.part = true;
    } else if (name == completeFile) {
      contents.complete = true;
    } else {
      contents.other = true;
    }
  }
  ::closedir(listing);
  return contents;
}

}  // namespace

bool isSaveFolderName(std::string_view name) {
  if (!name.starts_with(namePrefix) || name.size() != namePrefix.size() + randomDigits) return false;
  for (const char digit : name.substr(namePrefix.size())) {
    if ((digit < '0' || digit > '9') && (digit < 'a' || digit > 'f')) return false;
  }
  return true;
}

SaveFolder::SaveFolder(const std::string& downloadFolder, std::string_view plainName, std::string& refusal)
    : given_(downloadFolder),
      plainName_(plainName),
      downloadFolder_(::open(downloadFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  if (!downloadFolder_.valid()) {
    refusal = reasonOf(errno);
    return;
  }
  for (int attempt = 0; attempt < 16; ++attempt) {
    name_ = randomName();
    if (::mkdirat(downloadFolder_.get(), name_.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      refusal = reasonOf(errno);
      return;
    }
    Descriptor folder(::openat(downloadFolder_.get(), name_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    // A start sweeping at the same moment may take the new, unlocked folder
    // for an abandoned one: once the lock is ours, the folder must still be
    // there, under its name, and ours.
    if (folder.valid() && ::flock(folder.get(), LOCK_EX) == 0 && ::fstat(folder.get(), &status) == 0 &&
        status.st_nlink > 0 && asPrivateAsTheDiskAllows(downloadFolder_.get(), folder.get(), modesKept_) &&
        stillNamed(downloadFolder_.get(), name_, folder.get())) {
      if (const int error = writeName(folder.get(), plainName); error != 0) {
        removeSaveFolder(downloadFolder_.get(), name_, folder.get());
        refusal = reasonOf(error);
        return;
      }
      // Another user may write to a folder the disk cannot make private:
      // the engine's file is made here, and the engine writes through this
      // process's descriptor of it, whatever is put at its name meanwhile.
      if (!modesKept_) {
        file_ = Descriptor(::openat(folder.get(), partFile,
                                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600));
        if (!file_.valid()) {
          refusal = reasonOf(errno);
          removeSaveFolder(downloadFolder_.get(), name_, folder.get());
          return;
        }
      }
      folder_ = std::move(folder);
      path_ = downloadFolder + "/" + name_;
      return;
    }
    // Not the folder made a moment ago: an empty one goes, anything else stays.
    if (folder.valid() && stillNamed(downloadFolder_.get(), name_, folder.get())) {
      ::unlinkat(downloadFolder_.get(), name_.c_str(), AT_REMOVEDIR);
    }
  }
  refusal = saveFolderKeptReplaced;
}

SaveFolder::~SaveFolder() {
  // Closed first: a FUSE driver keeps a removed file that is still open
  // under a hidden name, and the folder with it.
  file_ = Descriptor();
  if (folder_.valid()) removeSaveFolder(downloadFolder_.get(), name_, folder_.get());
}

std::string SaveFolder::enginePath() const {
  const int opened = file_.valid() ? file_.get() : folder_.get();
  const std::string throughDescriptor = "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(opened);
  struct stat seen {}, held {};
  if (::stat(throughDescriptor.c_str(), &seen) == 0 && ::fstat(opened, &held) == 0 && sameFile(seen, held)) {
    return file_.valid() ? throughDescriptor : throughDescriptor + "/" + partFile;
  }
  return path_ + "/" + partFile;
}

std::string SaveFolder::publish(std::string& refusal) {
  if (!isOwnFile(folder_.get(), partFile, modesKept_, refusal)) return {};
  if (file_.valid()) {
    struct stat named {}, held {};
    const bool same = ::fstatat(folder_.get(), partFile, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                      ::fstat(file_.get(), &held) == 0 && sameFile(named, held);
    file_.close();
    if (!same) {
      refusal = replacedWhileSaving;
      return {};
    }
  }
  if (::renameat(folder_.get(), partFile, folder_.get(), completeFile) != 0) {
    refusal = reasonOf(errno);
    return {};
  }
  return moveOut(folder_.get(), downloadFolder_.get(), plainName_, refusal);
}

bool SaveFolder::hasRoomFor(std::uint64_t bytes) const {
  struct statvfs volume {};
  if (::fstatvfs(downloadFolder_.get(), &volume) != 0) return true;
  struct stat written {};
  const std::uint64_t taken =
      ::fstatat(folder_.get(), partFile, &written, AT_SYMLINK_NOFOLLOW) == 0 ? std::uint64_t(written.st_blocks) * 512 : 0;
  return std::uint64_t(volume.f_bavail) * volume.f_frsize + taken >= bytes;
}

std::string SaveFolder::downloadFolderNow() const {
  char real[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(downloadFolder_.get());
  const ssize_t length = ::readlink(link.c_str(), real, sizeof real);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof real || real[0] != '/') return given_;
  const std::string now(real, static_cast<std::size_t>(length));
  // A folder removed meanwhile reads "… (deleted)", and one beyond this
  // process's root something else: only a path that leads to it is told.
  struct stat named {}, opened {};
  if (::stat(now.c_str(), &named) != 0 || ::fstat(downloadFolder_.get(), &opened) != 0 || !sameFile(named, opened)) {
    return given_;
  }
  return now;
}

std::vector<std::string> sweepAbandonedSaveFolders(const std::string& downloadFolder) {
  std::vector<std::string> finished;
  const Descriptor parent(::open(downloadFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent.valid()) return finished;
  DIR* listing = ::fdopendir(::openat(parent.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (listing == nullptr) return finished;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (!isSaveFolderName(name)) continue;
    const Descriptor folder(::openat(parent.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    bool modesKept = true;
    // The lock is a living run's, and it goes when the run does, however it ended.
    if (!folder.valid() || !asPrivateAsTheDiskAllows(parent.get(), folder.get(), modesKept) ||
        ::flock(folder.get(), LOCK_EX | LOCK_NB) != 0) {
      continue;
    }
    const Contents contents = contentsOf(folder.get());
    if (contents.other || (contents.complete && contents.part)) continue;
    if (contents.complete) {
      std::string refusal;
      const std::string moved = isOwnFile(folder.get(), completeFile, modesKept, refusal)
                                    ? moveOut(folder.get(), parent.get(), readName(folder.get()), refusal)
                                    : "";
      // One that cannot move out now waits for a later start.
      if (moved.empty()) continue;
      finished.push_back(moved);
    }
    removeSaveFolder(parent.get(), name, folder.get());
  }
  ::closedir(listing);
  return finished;
}

}  // namespace cadrix
