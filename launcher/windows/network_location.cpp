/*
 * Asks Windows for a drive's type and for the final path behind an open handle, and leaves the
 * verdict to isNetworkLocation. leadsToNetwork judges the name first, and only when that looks
 * local opens the path, or the nearest parent that opens, for isOnNetwork to judge.
 */
#include "network_location.h"

#include <algorithm>

#include "network_rules.h"
#include "paths.h"
#include "wide.h"

namespace cadrix {
namespace {

static_assert(driveUnknown == DRIVE_UNKNOWN && driveRemote == DRIVE_REMOTE);

std::uint32_t driveTypeOf(std::string_view path) {
  const std::string root = driveRootOf(path);
  return root.empty() ? driveUnknown : GetDriveTypeW(widen(root).c_str());
}

std::wstring finalPathOf(HANDLE opened) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetFinalPathNameByHandleW(opened, path.data(), static_cast<DWORD>(path.size()), VOLUME_NAME_DOS);
    if (length == 0) return {};
    // Too small: the length asked for includes the terminating NUL.
    if (length >= path.size()) {
      path.resize(length);
      continue;
    }
    path.resize(length);
    return path;
  }
}

}  // namespace

bool isOnNetwork(HANDLE opened) {
  // Only the root matters, which no ill-formed name can change.
  const std::string path = narrow(finalPathOf(opened));
  return isNetworkLocation(path, driveTypeOf(path));
}

bool leadsToNetwork(const std::string& path) {
  if (isNetworkLocation(path, driveTypeOf(path))) return true;
  std::string existing = normalisePath(PathStyle::windows, path);
  const std::size_t root = rootOf(PathStyle::windows, existing).length;
  for (;;) {
    // Access 0 is enough to ask for the final path, and FILE_FLAG_BACKUP_SEMANTICS is what lets
    // CreateFileW open a folder. Links are followed.
    const HANDLE opened = CreateFileW(widen(existing).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (opened != INVALID_HANDLE_VALUE) {
      const bool remote = isOnNetwork(opened);
      CloseHandle(opened);
      return remote;
    }
    const std::size_t split = existing.rfind('\\');
    if (existing.size() <= root || split == std::string::npos) return false;
    existing.resize(std::max(split, root));
  }
}

}  // namespace cadrix
