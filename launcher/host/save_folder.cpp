#include "save_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

#include "download_names.h"
#include "failure_reasons.h"
#include "random_suffix.h"
#include "same_file.h"

namespace cadrix {
namespace {

constexpr std::string_view namePrefix = ".cadrix-saving-";
constexpr std::size_t randomDigits = 8;  // randomSuffix's
constexpr const char* fileName = "part";

// Enough for "a (9999).zip" beside 9,998 earlier downloads of the same name.
constexpr int attemptsPerName = 9999;

// Whether the name in `parent` is still the folder open as `folder`.
bool stillNamed(int parent, const std::string& name, int folder) {
  struct stat named {}, opened {};
  return ::fstatat(parent, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(folder, &opened) == 0 &&
         sameFile(named, opened);
}

std::string randomName() { return std::string(namePrefix) + randomSuffix(); }

// Moves `from` in `fromFolder` to `to` in `toFolder` unless something has
// that name already. Hard links serve on file systems that cannot rename
// without replacing.
int moveWithoutReplacing(int fromFolder, const char* from, int toFolder, const std::string& to) {
  if (::renameat2(fromFolder, from, toFolder, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
  if (::linkat(fromFolder, from, toFolder, to.c_str(), 0) != 0) return errno;
  ::unlinkat(fromFolder, from, 0);
  return 0;
}

// The entries of an open folder but . and .., read through a descriptor of
// its own so that `folder` stays as it is.
bool holdsOnly(int folder, std::string_view allowed) {
  DIR* listing = ::fdopendir(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (listing == nullptr) return false;
  bool only = true;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != ".." && name != allowed) only = false;
  }
  ::closedir(listing);
  return only;
}

}  // namespace

bool isSaveFolderName(std::string_view name) {
  if (!name.starts_with(namePrefix) || name.size() != namePrefix.size() + randomDigits) return false;
  for (const char digit : name.substr(namePrefix.size())) {
    if ((digit < '0' || digit > '9') && (digit < 'a' || digit > 'f')) return false;
  }
  return true;
}

SaveFolder::SaveFolder(const std::string& downloadFolder, std::string& refusal)
    : downloadFolder_(::open(downloadFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  if (!downloadFolder_.valid()) {
    refusal = reasonOf(errno);
    return;
  }
  int error = EEXIST;
  for (int attempt = 0; attempt < 16 && error != 0; ++attempt) {
    name_ = randomName();
    if (::mkdirat(downloadFolder_.get(), name_.c_str(), 0700) != 0) {
      error = errno;
      if (error != EEXIST) break;
      continue;
    }
    Descriptor folder(::openat(downloadFolder_.get(), name_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    // A start sweeping at the same moment may take the new, unlocked folder
    // for an abandoned one: once the lock is ours, the folder must still be
    // there, under its name, and ours.
    if (folder.valid() && ::flock(folder.get(), LOCK_EX) == 0 && ::fstat(folder.get(), &status) == 0 &&
        status.st_nlink > 0 && status.st_uid == ::geteuid() && (status.st_mode & 0077) == 0 &&
        stillNamed(downloadFolder_.get(), name_, folder.get())) {
      folder_ = std::move(folder);
      path_ = downloadFolder + "/" + name_;
      return;
    }
    error = EEXIST;
  }
  refusal = reasonOf(error);
}

SaveFolder::~SaveFolder() {
  if (!folder_.valid()) return;
  ::unlinkat(folder_.get(), fileName, 0);
  // Only under its own name: another user may have put something else there.
  if (stillNamed(downloadFolder_.get(), name_, folder_.get())) {
    ::unlinkat(downloadFolder_.get(), name_.c_str(), AT_REMOVEDIR);
  }
}

std::string SaveFolder::enginePath() const {
  const std::string throughDescriptor =
      "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(folder_.get());
  struct stat seen {}, opened {};
  if (::stat(throughDescriptor.c_str(), &seen) == 0 && ::fstat(folder_.get(), &opened) == 0 &&
      sameFile(seen, opened)) {
    return throughDescriptor + "/" + fileName;
  }
  return path_ + "/" + fileName;
}

std::string SaveFolder::publish(std::string_view plainName, std::string& refusal) {
  struct stat status {};
  if (::fstatat(folder_.get(), fileName, &status, AT_SYMLINK_NOFOLLOW) != 0) {
    refusal = reasonOf(errno);
    return {};
  }
  if (!S_ISREG(status.st_mode) || status.st_nlink != 1 || status.st_uid != ::geteuid()) {
    refusal = "下载的文件在保存时被替换";
    return {};
  }
  int error = EEXIST;
  for (int attempt = 1; attempt <= attemptsPerName && error == EEXIST; ++attempt) {
    const std::string name = numberedName(plainName, attempt);
    error = moveWithoutReplacing(folder_.get(), fileName, downloadFolder_.get(), name);
    if (error == 0) return name;
  }
  refusal = error == EEXIST ? "同名的文件太多" : reasonOf(error);
  return {};
}

bool SaveFolder::hasRoomFor(std::uint64_t bytes) const {
  struct statvfs volume {};
  if (::fstatvfs(downloadFolder_.get(), &volume) != 0) return true;
  struct stat written {};
  const std::uint64_t taken =
      ::fstatat(folder_.get(), fileName, &written, AT_SYMLINK_NOFOLLOW) == 0 ? std::uint64_t(written.st_blocks) * 512 : 0;
  return std::uint64_t(volume.f_bavail) * volume.f_frsize + taken >= bytes;
}

void sweepAbandonedSaveFolders(const std::string& downloadFolder) {
  const Descriptor parent(::open(downloadFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent.valid()) return;
  DIR* listing = ::fdopendir(::openat(parent.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (listing == nullptr) return;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (!isSaveFolderName(name)) continue;
    const Descriptor folder(::openat(parent.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    // The lock is a living run's, and it goes when the run does, however it ended.
    if (!folder.valid() || ::fstat(folder.get(), &status) != 0 || status.st_uid != ::geteuid() ||
        (status.st_mode & 0077) != 0 || ::flock(folder.get(), LOCK_EX | LOCK_NB) != 0 ||
        !holdsOnly(folder.get(), fileName)) {
      continue;
    }
    ::unlinkat(folder.get(), fileName, 0);
    if (stillNamed(parent.get(), name, folder.get())) ::unlinkat(parent.get(), name.c_str(), AT_REMOVEDIR);
  }
  ::closedir(listing);
}

}  // namespace cadrix
