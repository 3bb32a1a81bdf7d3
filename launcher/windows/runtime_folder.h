#pragma once
// What a registered runtime folder must look like before the program loads
// anything from it. Pure, so the rules read on their own.

#include <array>
#include <compare>
#include <optional>
#include <string_view>

namespace cadrix {

// "A.B.C.D", compared part by part as numbers: 10.0.0.0 is above 9.9.9.9.
struct RuntimeVersion {
  std::array<unsigned long, 4> parts{};
  friend auto operator<=>(const RuntimeVersion&, const RuntimeVersion&) = default;
};

std::optional<RuntimeVersion> parseRuntimeVersion(std::wstring_view text);

// A drive path ("C:\...") or a share path ("\\server\share\..."); nothing
// relative, drive-relative or device-prefixed.
bool isAbsoluteFolder(std::wstring_view path);

// The version folder's last component, when the folder is acceptable.
std::optional<RuntimeVersion> versionOfRuntimeFolder(std::wstring_view folder);

}  // namespace cadrix
