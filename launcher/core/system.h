#pragma once
// The system calls the launcher makes, so that start-up and the fallback can
// be driven by a recording fake on any host. Paths and texts are UTF-8; a
// Windows backend converts at its own edge.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cadrix {

enum class PathStyle { windows, posix };

// The fallback's steps, in order.
enum class FallbackStep { createFolder, writeFile, openUrl };

// A place the fallback could not write the page file in, and the step that
// failed there.
struct UnusablePlace {
  std::string_view pageFolder;
  std::string_view pageFile;
  FallbackStep failedStep;
};

// The fallback's one message, with what it knows of the failure for a
// backend whose users need other words than the caption and text: the step
// that failed at the last place tried, that place's page file, and when the
// file was written nowhere, every place tried, in order.
struct FallbackError {
  std::string_view caption;
  std::string_view text;
  FallbackStep failedStep;
  std::string_view pageFile;
  std::span<const UnusablePlace> unusable;
};

class System {
 public:
  // SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32); result ignored.
  virtual void restrictDllSearch() = 0;
  // nullopt when the variable is unset.
  virtual std::optional<std::string> environment(std::string_view name) = 0;
  // The user's temporary folders in the order the fallback tries them, at
  // least one, each a local base (locations.h): a backend passes over a
  // value that is not one. Windows has one; a POSIX host has places of the
  // user's own before the shared ones.
  virtual std::vector<std::string> temporaryFolders() = 0;
  // Whether a usable base (paths.h) lies on another machine after all: on a
  // drive that the system reports as remote, or behind a link to a share.
  // Only the system knows; it judges by the deepest part that exists.
  virtual bool isOnNetwork(const std::string& path) = 0;
  // The base as every process names it, so that the page file is written
  // where its URL leads: on POSIX a path can mean something else to the
  // browser (/proc/self/cwd is its own folder there), so the links on the
  // way are resolved as far as folders exist. A backend without such paths
  // gives the path back as it is.
  virtual std::string realFolder(const std::string& path) = 0;
  // Creates the folder and every missing parent; an existing folder succeeds.
  virtual bool createFolders(const std::string& path) = 0;
  // Creates or truncates the file and writes all bytes.
  virtual bool writeFile(const std::string& path, std::string_view bytes) = 0;
  // Asks the shell to open the URL; true when it took it.
  virtual bool openUrl(const std::string& url) = 0;
  // An error message with no owner window; returns once dismissed.
  virtual void showError(const FallbackError& error) = 0;
  virtual PathStyle pathStyle() const = 0;

 protected:
  ~System() = default;
};

}  // namespace cadrix
