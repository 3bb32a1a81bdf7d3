#pragma once
// Where a download from the page lands and under which name: pure rules, so
// that every case can be checked without a display. Names are UTF-8 bytes.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace cadrix {

// Longest file name, in bytes, that Linux file systems take (NAME_MAX).
inline constexpr std::size_t longestFileName = 255;

// The page's suggested name as one plain file name: a slash or a control
// character becomes '_', so it can name no other folder and no line break
// reaches a message; "", "." and ".." become "下载".
std::string plainFileName(std::string_view suggested);

// The name to try on the given attempt: the plain name itself on attempt 1,
// then "a (2).zip", "a (3).zip" and so on, the counter before the extension
// (the part from the last '.', unless that dot starts or ends the name). The
// stem is shortened on a character boundary so that the result fits in
// longestFileName bytes.
std::string numberedName(std::string_view plainName, int attempt);

// The configured download folder (xdg-user-dirs' DOWNLOAD entry) when it is
// a folder; else ⟨home⟩/Downloads when that is a folder; else the home folder.
std::string downloadFolder(const std::optional<std::string>& configured, const std::string& home,
                           const std::function<bool(const std::string&)>& isFolder);

}  // namespace cadrix
