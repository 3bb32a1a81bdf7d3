#pragma once
// What a registered runtime folder must look like before the program loads
// anything from it. Pure, so the rules read on their own. Text is UTF-8, as
// everywhere inside the program.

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

// The first release that the runtime's creation export is known from.
inline constexpr RuntimeVersion oldestUsableRuntime{{86, 0, 616, 0}};

std::optional<RuntimeVersion> parseRuntimeVersion(std::string_view text);

// A drive path with backslashes, "C:\...": nothing relative, drive-relative,
// device-prefixed or on a share.
bool isRuntimeFolder(std::string_view path);

// The channels that a ReleaseChannels policy leaves to the search, by
// number: 0 release, 1 Beta, 2 Dev, 3 Canary, 4 Internal. Read as
// Microsoft's loader reads it: numbers between commas, blanks around them
// and empty items ignored; an empty text, or any item that is no number
// from 0 to 4, leaves every channel in.
std::array<bool, 5> releaseChannels(std::string_view list);

// The version folder's last component, when the folder is acceptable and the
// runtime no older than oldestUsableRuntime.
std::optional<RuntimeVersion> usableRuntimeVersion(std::string_view folder);

}  // namespace cadrix
