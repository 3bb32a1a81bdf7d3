#pragma once
// The System seam of the Linux program. It mirrors the Windows one where
// Linux can: see each function for where it differs.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "system.h"

namespace cadrix {

class LinuxSystem final : public System {
 public:
  // Nothing to restrict: the program loads no library by bare name.
  void restrictDllSearch() override {}
  // Unlike Windows, the variable's name is case-sensitive.
  std::optional<std::string> environment(std::string_view name) override;
  // Places of this user's own first, as Windows' temporary folder is one:
  // $XDG_RUNTIME_DIR, the cache folders $XDG_CACHE_HOME and $HOME/.cache,
  // then TMPDIR and /tmp, each only when it is a usable base. /tmp comes
  // last because all users share it: the first user's Cadrix folder there
  // would refuse every other user's page file.
  std::vector<std::string> temporaryFolders() override;
  // Never: a POSIX path names a file system that is already mounted, so no
  // value can make the program reach a server of its own choosing.
  bool isOnNetwork(const std::string&) override { return false; }
  // Resolved through the same checks as createFolders: a link another user
  // could have made is not followed, and the path comes back as given.
  std::string realFolder(const std::string& path) override;
  // Folders it creates get mode 0700 (less what the umask takes away). The
  // folder itself must end up owned by this user and writable by no one else:
  // unlike Windows' per-user temporary folder, /tmp is shared. Each folder on
  // the way must belong to root or to this user and be writable by no one
  // else, or sticky as /tmp is: another user's runtime folder, or one open
  // to all, is refused before anything is made in it. Each is looked at
  // itself: a symbolic link is followed only when it belongs to root or to
  // this user, and never at the folder itself.
  bool createFolders(const std::string& path) override;
  // The bytes go to a new file beside the page file (mode 0600), which then
  // takes its name: a browser opening the page as another start rewrites it
  // reads the old page or the new one, never a part. The folder passes the
  // same checks. A page file without its owner's write bit is refused even
  // for root, as Windows refuses a read-only file; so is one in use by a
  // running program, a symbolic link, a hard link, a FIFO or any other
  // non-regular file in the page file's place. The new files that starts
  // killed while writing left beside it are removed first: each start holds
  // a lock on its own until the file has taken the page file's name.
  bool writeFile(const std::string& path, std::string_view bytes) override;
  // Runs `xdg-open URL` (`open URL` on macOS) without a shell and waits for
  // it; true when it started and exited with status 0.
  bool openUrl(const std::string& url) override;
  // One line on standard error, of its own: the page was written to its
  // file, to be opened in any browser, or it could be written nowhere, with
  // each place tried and why.
  void showError(const FallbackError& error) override;
  PathStyle pathStyle() const override { return PathStyle::posix; }

 private:
  // Why createFolders or writeFile failed, by the path it was given.
  std::map<std::string, std::string, std::less<>> refusals_;
};

}  // namespace cadrix
