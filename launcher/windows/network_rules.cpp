/*
 * Sorts a path by the kind of root that rootOf finds: a share is remote by its name alone, a drive
 * only by the type the caller passes in.
 */
#include "network_rules.h"

#include "paths.h"

namespace cadrix {

std::string driveRootOf(std::string_view path) {
  const PathRoot root = rootOf(PathStyle::windows, path);
  if (root.kind == RootKind::drive) return root.text;
  // Without its \\?\ or \\.\ prefix.
  if (root.kind == RootKind::deviceDrive) return root.text.substr(4);
  return {};
}

bool isNetworkLocation(std::string_view path, std::uint32_t driveType) {
  switch (rootOf(PathStyle::windows, path).kind) {
    case RootKind::share:
    case RootKind::incompleteShare:
    case RootKind::deviceShare:
      return true;
    case RootKind::drive:
    case RootKind::deviceDrive:
      return driveType == driveRemote;
    // Other kinds are local, whatever driveType says.
    default:
      return false;
  }
}

}  // namespace cadrix
