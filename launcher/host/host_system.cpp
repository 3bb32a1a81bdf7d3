#include "host_system.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "paths.h"

extern char** environ;

namespace cadrix {
namespace {

#ifdef __APPLE__
constexpr const char* opener = "open";
#else
constexpr const char* opener = "xdg-open";
#endif

bool isFolder(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

// The page file is opened later by the browser; in a folder that someone
// else owns or may write to (a shared /tmp), it could be swapped first.
bool isPrivateFolder(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && status.st_uid == ::geteuid() &&
         (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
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

bool HostSystem::createFolders(const std::string& path) {
  if (path.empty()) return false;
  // std::filesystem::create_directories cannot give the mode at creation,
  // and a chmod afterwards would leave the folder open for a moment.
  std::filesystem::path prefix;
  for (const std::filesystem::path& component : std::filesystem::path(path)) {
    prefix /= component;
    if (::mkdir(prefix.c_str(), 0700) != 0 && !(errno == EEXIST && isFolder(prefix))) {
      return false;
    }
  }
  return isPrivateFolder(path);
}

bool HostSystem::writeFile(const std::string& path, std::string_view bytes) {
  // No following a symbolic link: on a shared /tmp, another user could
  // otherwise point the page file at one of ours. O_NONBLOCK: a FIFO in its
  // place would otherwise hold the launcher until someone read from it; a
  // regular file is written as usual.
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) return false;
  struct stat status {};
  // Root may write through any mode bits; Windows refuses a read-only file
  // to everyone, so the missing owner write bit is honoured here by hand.
  const bool writable =
      ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && (status.st_mode & S_IWUSR) != 0;
  const bool written = writable && ::ftruncate(fd, 0) == 0 && writeAll(fd, bytes);
  const bool closed = ::close(fd) == 0;
  return written && closed;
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
  std::cerr << error.caption << ": " << error.text << '\n' << error.pageFile << '\n' << std::flush;
}

}  // namespace cadrix
