#pragma once
// The one form of every line the launcher writes to standard error, on both
// platforms: the program's name, a colon, and the text on one line.

#include <string>
#include <string_view>

namespace cadrix {

// The name a user types to start it: the executable is cadrix (cadrix.exe).
inline constexpr std::string_view programName = "cadrix";

// "cadrix: " and the text, ending in one '\n'. A line break or any other
// control character in the text (a folder may be named with one) becomes a
// space, so that no path splits the line or forges one of its own.
std::string diagnosticLine(std::string_view text);

}  // namespace cadrix
