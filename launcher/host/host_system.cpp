#include "host_system.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <string>
#include <utility>

#include "paths.h"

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

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now; false when closing reported a failure (a write that failed).
  bool close() { return ::close(std::exchange(fd_, -1)) == 0; }

 private:
  int fd_;
};

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The next folder `name` below `parent`, looked at itself rather than through
// a link. A link is followed only when it belongs to root or to this user:
// in a shared folder (sticky, as /tmp is) no one else can have made or
// replaced it. The last folder, the launcher's own, is never a link.
Descriptor openChild(const Descriptor& parent, const std::string& name, bool last) {
  struct stat link {};
  if (::fstatat(parent.get(), name.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0) return Descriptor();
  if (S_ISDIR(link.st_mode)) {
    Descriptor child(::openat(parent.get(), name.c_str(), lookUpOnly | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat opened {};
    // The same folder that was looked at, not one put in its place since.
    if (!child.valid() || ::fstat(child.get(), &opened) != 0 || !sameFile(opened, link)) return Descriptor();
    return child;
  }
  if (!S_ISLNK(link.st_mode) || last || (link.st_uid != 0 && link.st_uid != ::geteuid())) return Descriptor();
  Descriptor child(::openat(parent.get(), name.c_str(), lookUpOnly | O_DIRECTORY | O_CLOEXEC));
  struct stat again {};
  if (::fstatat(parent.get(), name.c_str(), &again, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(again, link)) {
    return Descriptor();
  }
  return child;
}

// Opens the absolute folder `path` component by component, creating those
// that are missing when asked to (mode 0700), and checks each as it goes.
// The page file is opened later by the browser: the folder must belong to
// this user and no one else may write to it, or the file could be swapped.
Descriptor openPrivateFolder(const std::string& path, bool create) {
  if (path.empty() || path[0] != '/') return Descriptor();
  Descriptor folder(::open("/", lookUpOnly | O_DIRECTORY | O_CLOEXEC));
  for (std::size_t at = 1; folder.valid() && at < path.size();) {
    const std::size_t end = std::min(path.find('/', at), path.size());
    const std::string name = path.substr(at, end - at);
    at = end + 1;
    if (name.empty()) continue;
    // An existing folder is found by the look that follows.
    if (create) ::mkdirat(folder.get(), name.c_str(), 0700);
    folder = openChild(folder, name, path.find_first_not_of('/', at) == std::string::npos);
  }
  struct stat status {};
  if (!folder.valid() || ::fstat(folder.get(), &status) != 0 || status.st_uid != ::geteuid() ||
      (status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return Descriptor();
  return folder;
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

std::optional<std::string> HostSystem::environment(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::string HostSystem::temporaryFolder() {
  std::optional<std::string> tmpdir = environment("TMPDIR");
  if (tmpdir && isUsableBase(PathStyle::posix, *tmpdir)) return std::move(*tmpdir);
  return "/tmp";
}

bool HostSystem::createFolders(const std::string& path) { return openPrivateFolder(path, true).valid(); }

bool HostSystem::writeFile(const std::string& path, std::string_view bytes) {
  const std::size_t split = path.rfind('/');
  if (split == std::string::npos || split + 1 == path.size()) return false;
  const Descriptor folder = openPrivateFolder(path.substr(0, split), false);
  if (!folder.valid()) return false;
  // No following a link: on a shared /tmp, another user could otherwise point
  // the page file at one of ours. O_NONBLOCK: a FIFO in its place would
  // otherwise hold the launcher until someone read from it; a regular file is
  // written as usual.
  Descriptor file(::openat(folder.get(), path.c_str() + split + 1,
                           O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK, 0600));
  if (!file.valid()) return false;
  struct stat status {};
  // Root may write through any mode bits; Windows refuses a read-only file
  // to everyone, so the missing owner write bit is honoured here by hand. A
  // second name (a hard link) would carry the page into another file.
  const bool writable = ::fstat(file.get(), &status) == 0 && S_ISREG(status.st_mode) &&
                        (status.st_mode & S_IWUSR) != 0 && status.st_nlink == 1;
  const bool written = writable && ::ftruncate(file.get(), 0) == 0 && writeAll(file.get(), bytes);
  return file.close() && written;
}

bool HostSystem::openUrl(const std::string& url) {
  char* argv[] = {const_cast<char*>(opener), const_cast<char*>(url.c_str()), nullptr};
  pid_t child = 0;
  if (::posix_spawnp(&child, opener, nullptr, nullptr, argv, environ) != 0) return false;
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void HostSystem::showError(const FallbackError& error) {
  // The Windows text asks for the WebView2 runtime, which means nothing here.
  std::cerr << error.caption << ": ";
  if (error.failedStep == FallbackStep::openUrl) {
    std::cerr << "页面已写入 " << error.pageFile << "，请用任意浏览器打开。\n";
  } else {
    std::cerr << "无法写入页面文件 " << error.pageFile << "。\n";
  }
  std::cerr << std::flush;
}

}  // namespace cadrix
