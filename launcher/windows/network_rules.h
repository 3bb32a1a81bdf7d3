#pragma once
// Whether a file lives on another machine, decided from what Windows says
// of it rather than from the name it was reached by: pure, so that the
// rules can be checked on any host. network_location.cpp asks Windows.

#include <cstdint>
#include <string>
#include <string_view>

namespace cadrix {

// GetDriveTypeW's answers that matter here.
inline constexpr std::uint32_t driveUnknown = 0;
inline constexpr std::uint32_t driveRemote = 4;

// The root whose drive type counts for a path: "C:\" for C:\x and \\?\C:\x,
// empty when the path has no drive.
std::string driveRootOf(std::string_view path);

// A path on a share (also behind \\?\UNC), or on a drive of the type
// GetDriveTypeW gives for driveRootOf(path), that is remote. `path` is a
// name as given or the final path of an opened handle, which shows where a
// link really leads.
bool isNetworkLocation(std::string_view path, std::uint32_t driveType);

}  // namespace cadrix
