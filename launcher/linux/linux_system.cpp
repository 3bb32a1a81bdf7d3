#include "linux_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "descriptor.h"
#include "diagnostic.h"
#include "paths.h"
#include "random_suffix.h"
#include "same_file.h"
#include "words.h"

extern char** environ;

namespace cadrix {
namespace {

#ifdef __APPLE__
constexpr const char* opener = "open";
#else
constexpr const char* opener = "xdg-open";
#endif

#ifdef O_PATH
constexpr int lookUpOnly = O_PATH;  // a folder that may be searched but not listed is fine
#else
constexpr int lookUpOnly = O_RDONLY;
#endif

std::vector<std::string> componentsOf(const std::string& path) {
  std::vector<std::string> names;
  for (std::size_t at = 0; at < path.size();) {
    const std::size_t end = std::min(path.find('/', at), path.size());
    if (end > at) names.push_back(path.substr(at, end - at));
    at = end + 1;
  }
  return names;
}

// The next folder `name` below `parent`, at `path`, looked at itself rather
// than through a link. A link is followed only when it belongs to root or
// to this user: in a shared folder (sticky, as /tmp is) no one else can have
// made or replaced it. The last folder, the launcher's own, is never a link.
// Says why in `refusal` when it gives no folder.
Descriptor openChild(const Descriptor& parent, const std::string& name, const std::string& path, bool last,
                     std::string& refusal) {
  struct stat link {};
  if (::fstatat(parent.get(), name.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0) {
    refusal = cannotOpenFolder(path, reasonOf(errno));
    return Descriptor();
  }
  if (S_ISDIR(link.st_mode)) {
    Descriptor child(::openat(parent.get(), name.c_str(), lookUpOnly | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat opened {};
    // The same folder that was looked at, not one put in its place since.
    if (!child.valid() || ::fstat(child.get(), &opened) != 0 || !sameFile(opened, link)) {
      refusal = folderReplacedWhileOpened(path);
      return Descriptor();
    }
    return child;
  }
  if (!S_ISLNK(link.st_mode)) {
    refusal = notAFolder(path);
    return Descriptor();
  }
  if (last) {
    refusal = isSymbolicLink(path);
    return Descriptor();
  }
  if (link.st_uid != 0 && link.st_uid != ::geteuid()) {
    refusal = isAnotherUsersLink(path);
    return Descriptor();
  }
  Descriptor child(::openat(parent.get(), name.c_str(), lookUpOnly | O_DIRECTORY | O_CLOEXEC));
  if (!child.valid()) {
    refusal = cannotOpenFolder(path, reasonOf(errno));
    return Descriptor();
  }
  struct stat again {};
  if (::fstatat(parent.get(), name.c_str(), &again, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(again, link)) {
    refusal = folderReplacedWhileOpened(path);
    return Descriptor();
  }
  return child;
}

// Whether no other user can change what `path`, a folder above the page
// folder, holds: it belongs to root or to this user, and no one else may
// write to it, or only as in /tmp, where the sticky bit keeps others from
// renaming or removing what is not theirs. Otherwise its owner or a writer
// could swap a folder below it, and the page file in it, for their own.
bool othersCannotChange(const Descriptor& folder, const std::string& path, std::string& refusal) {
  struct stat status {};
  if (::fstat(folder.get(), &status) != 0) {
    refusal = cannotOpenFolder(path, reasonOf(errno));
    return false;
  }
  if (status.st_uid != 0 && status.st_uid != ::geteuid()) {
    refusal = folderOfAnotherUser(path);
    return false;
  }
  if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (status.st_mode & S_ISVTX) == 0) {
    refusal = othersCanWrite(path);
    return false;
  }
  return true;
}

// Opens the absolute folder `path` component by component, creating those
// that are missing when asked to (mode 0700), and checks each as it goes.
// The page file is opened later by the browser, by its path: the folder
// must belong to this user and no one else may write to it, and no one else
// may change a folder on the way, or the file could be swapped.
Descriptor openPrivateFolder(const std::string& path, bool create, std::string& refusal) {
  if (path.empty() || path[0] != '/') {
    refusal = notAbsolute(path);
    return Descriptor();
  }
  Descriptor folder(::open("/", lookUpOnly | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid() || !othersCannotChange(folder, "/", refusal)) return Descriptor();
  const std::vector<std::string> names = componentsOf(path);
  std::string reached;
  for (std::size_t index = 0; index < names.size() && folder.valid(); ++index) {
    reached += "/" + names[index];
    const bool last = index + 1 == names.size();
    // An existing folder is found by the look that follows.
    const int made = create ? ::mkdirat(folder.get(), names[index].c_str(), 0700) : 0;
    const int madeError = made != 0 && errno != EEXIST ? errno : 0;
    folder = openChild(folder, names[index], reached, last, refusal);
    if (!folder.valid() && madeError != 0) refusal = cannotCreateFolder(reached, reasonOf(madeError));
    if (folder.valid() && !last && !othersCannotChange(folder, reached, refusal)) return Descriptor();
  }
  if (!folder.valid()) return Descriptor();
  struct stat status {};
  if (::fstat(folder.get(), &status) != 0 || status.st_uid != ::geteuid()) {
    refusal = folderOfAnotherUser(path);
    return Descriptor();
  }
  if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    refusal = othersCanWrite(path);
    return Descriptor();
  }
  return folder;
}

// Whether the file in the page file's place, if any, may be replaced; says
// why not in `refusal`. Opened for writing, not created: a running program
// refuses that (ETXTBSY), as Windows refuses a file in use. O_NONBLOCK: a
// FIFO would otherwise hold the launcher until someone read from it.
bool mayReplace(const Descriptor& folder, const char* name, std::string& refusal) {
  Descriptor file(::openat(folder.get(), name, O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK));
  if (!file.valid()) {
    if (errno == ENOENT) return true;
    if (errno == ELOOP) {
      refusal = pageFileIsLink;
    } else if (errno == EISDIR || errno == ENXIO) {
      refusal = pageFileNotRegular;
    } else {
      refusal = reasonOf(errno);
    }
    return false;
  }
  struct stat status {};
  if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    refusal = pageFileNotRegular;
  } else if ((status.st_mode & S_IWUSR) == 0) {
    // Root may write through any mode bits; Windows refuses a read-only
    // file to everyone, so the missing owner write bit is honoured by hand.
    refusal = pageFileReadOnly;
  } else if (status.st_nlink > 1) {
    // Its other name would be replaced too, were the file written in place.
    // None at all: another start has just put its own page in this one's
    // place, which this start replaces in turn.
    refusal = pageFileHardLinked;
  } else {
    return true;
  }
  return false;
}

std::string siblingPrefix(const std::string& pageName) { return "." + pageName + "-"; }

bool isSiblingName(std::string_view name, const std::string& pageName) {
  const std::string prefix = siblingPrefix(pageName);
  if (!name.starts_with(prefix) || name.size() != prefix.size() + 8) return false;
  return std::all_of(name.begin() + prefix.size(), name.end(),
                     [](char digit) { return (digit >= '0' && digit <= '9') || (digit >= 'a' && digit <= 'f'); });
}

// Whether `name` in `folder` still names the file open as `file`.
bool stillNamed(const Descriptor& folder, const std::string& name, const Descriptor& file) {
  struct stat named {}, opened {};
  return ::fstatat(folder.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         ::fstat(file.get(), &opened) == 0 && sameFile(named, opened);
}

// Creates a new file of mode 0600 beside the page file under a name of its
// own, locked until it is closed with every copy of its descriptor; gives
// its name, or none and the reason.
std::string createSibling(const Descriptor& folder, const std::string& pageName, Descriptor& file,
                          std::string& refusal) {
  int error = EEXIST;
  for (int attempt = 0; attempt < 16 && error == EEXIST; ++attempt) {
    const std::string name = siblingPrefix(pageName) + randomSuffix();
    file = Descriptor(::openat(folder.get(), name.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0600));
    if (!file.valid()) {
      error = errno;
      continue;
    }
    // A start sweeping at that moment may have taken it for a killed one's.
    if (::flock(file.get(), LOCK_EX) == 0 && stillNamed(folder, name, file)) return name;
    error = EEXIST;
  }
  refusal = reasonOf(error);
  return {};
}

// Removes the new files that starts killed while writing the page left
// beside it: those no start holds locked. Nothing is read: the folder is
// listed, and each such file opened write-only, never followed, and not
// waited on (a FIFO by that name refuses at once).
void sweepAbandonedSiblings(const Descriptor& folder, const std::string& pageName) {
  DIR* listing = ::fdopendir(::openat(folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (listing == nullptr) return;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (!isSiblingName(name, pageName)) continue;
    const Descriptor file(::openat(folder.get(), name.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK));
    struct stat status {};
    if (file.valid() && ::fstat(file.get(), &status) == 0 && S_ISREG(status.st_mode) &&
        status.st_uid == ::geteuid() && ::flock(file.get(), LOCK_EX | LOCK_NB) == 0 && stillNamed(folder, name, file)) {
      ::unlinkat(folder.get(), name.c_str(), 0);
    }
  }
  ::closedir(listing);
}

}  // namespace

std::optional<std::string> LinuxSystem::environment(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::vector<std::string> LinuxSystem::temporaryFolders() {
  std::vector<std::string> folders;
  const auto addIfUsable = [this, &folders](std::string_view name, std::string_view below = {}) {
    std::optional<std::string> value = environment(name);
    if (value && isUsableBase(PathStyle::posix, *value)) folders.push_back(joinPath(PathStyle::posix, {*value, below}));
  };
  addIfUsable("XDG_RUNTIME_DIR");
  addIfUsable("XDG_CACHE_HOME");
  addIfUsable("HOME", ".cache");
  addIfUsable("TMPDIR");
  folders.emplace_back("/tmp");
  return folders;
}

std::string LinuxSystem::realFolder(const std::string& path) {
  const std::string normal = normalisePath(PathStyle::posix, path);
  if (normal.empty() || normal[0] != '/') return path;
  const std::vector<std::string> names = componentsOf(normal);
  Descriptor folder(::open("/", lookUpOnly | O_DIRECTORY | O_CLOEXEC));
  std::size_t reached = 0;
  std::string ignored;
  for (; reached < names.size() && folder.valid(); ++reached) {
    struct stat status {};
    if (::fstatat(folder.get(), names[reached].c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) break;
    folder = openChild(folder, names[reached], {}, false, ignored);
  }
  // Refused on the way: createFolders refuses the same and says why.
  if (!folder.valid()) return path;
  char real[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(folder.get());
  const ssize_t length = ::readlink(link.c_str(), real, sizeof real);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof real || real[0] != '/') return normal;
  std::string resolved(real, static_cast<std::size_t>(length));
  for (std::size_t index = reached; index < names.size(); ++index) resolved += "/" + names[index];
  return normalisePath(PathStyle::posix, resolved);
}

bool LinuxSystem::createFolders(const std::string& path) {
  return openPrivateFolder(path, true, refusals_[path]).valid();
}

bool LinuxSystem::writeFile(const std::string& path, std::string_view bytes) {
  std::string& refusal = refusals_[path];
  const std::size_t split = path.rfind('/');
  if (split == std::string::npos || split + 1 == path.size()) return false;
  const std::string pageName = path.substr(split + 1);
  const Descriptor folder = openPrivateFolder(path.substr(0, split), false, refusal);
  if (!folder.valid() || !mayReplace(folder, pageName.c_str(), refusal)) return false;
  sweepAbandonedSiblings(folder, pageName);
  Descriptor file;
  const std::string sibling = createSibling(folder, pageName, file, refusal);
  if (sibling.empty()) return false;
  // Holds the lock past the file's close until it has the page file's name.
  const Descriptor lock(::dup(file.get()));
  int error = writeAll(file.get(), bytes) ? 0 : errno;
  if (!file.close() && error == 0) error = errno;
  if (error == 0 && ::renameat(folder.get(), sibling.c_str(), folder.get(), pageName.c_str()) != 0) error = errno;
  if (error == 0) return true;
  refusal = reasonOf(error);
  ::unlinkat(folder.get(), sibling.c_str(), 0);
  return false;
}

bool LinuxSystem::openUrl(const std::string& url) {
  char* argv[] = {const_cast<char*>(opener), const_cast<char*>(url.c_str()), nullptr};
  pid_t child = 0;
  if (::posix_spawnp(&child, opener, nullptr, nullptr, argv, environ) != 0) return false;
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void LinuxSystem::showError(const FallbackError& error) {
  // The Windows text asks for the WebView2 runtime, which means nothing here.
  if (error.failedStep == FallbackStep::openUrl) {
    diagnose(pageWritten(error.pageFile));
    return;
  }
  std::string places;
  for (const UnusablePlace& place : error.unusable) {
    const std::string_view asked = place.failedStep == FallbackStep::createFolder ? place.pageFolder : place.pageFile;
    const auto refusal = refusals_.find(asked);
    if (!places.empty()) places += "；";
    places += std::string(place.pageFile) + "：" + (refusal != refusals_.end() ? refusal->second : "");
  }
  diagnose(pageNotWritten(places));
}

}  // namespace cadrix
