#pragma once
// Lexical path arithmetic and the file URL, pure so that every Windows case
// can be checked on any host. Paths are UTF-8.

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "system.h"

namespace cadrix {

enum class RootKind {
  relative,         // "x", "..\x": wherever the program was started
  driveRelative,    // "C:x": that drive's current folder
  currentDrive,     // "\x": the root of whichever drive is current
  drive,            // "C:\"
  share,            // "\\server\share"
  incompleteShare,  // "\\", "\\server", "\\server\", "\\\share": no share named
  device,           // "\\?\" or "\\.\" before anything but a drive root or UNC\server\share
  deviceDrive,      // "\\?\C:\" or "\\.\C:\"
  deviceShare,      // "\\?\UNC\server\share" or "\\.\UNC\server\share"
  posix,            // "/"
};

struct PathRoot {
  RootKind kind = RootKind::relative;
  std::string text;        // as normalisation writes it back, with the style's separator
  std::size_t length = 0;  // characters of the path that it covers
};

// Where a path starts: the one reading of a root that the core, the Windows
// layer and the runtime-folder rules share. On Windows either slash counts
// as a separator; a server or share called "." or ".." names no share.
PathRoot rootOf(PathStyle style, std::string_view path);

// Whether the path names one folder whatever the current folder and drive,
// on this machine, one that Windows makes as it is named: a drive root, also
// after \\?\ or \\.\, or / on POSIX. On Windows every name after the root
// must be one that Win32 keeps as written (isKeptName). A share is no base:
// writing there hands the user's credentials to whatever server the value
// names. Any other value is no base for the launcher's folders.
bool isUsableBase(PathStyle style, std::string_view path);

// Whether Win32 makes a file or folder of exactly this name: none with a
// trailing dot or space (trimmed without \\?\, kept behind it where
// Explorer cannot delete it), no device name such as CON or COM1 (with or
// without an extension), and none of the characters < > : " | ? * or
// control characters (':' would name a stream of another file). "." and
// ".." are steps, not names.
bool isKeptName(std::string_view name);

// Whether two names are the same but for the case of ASCII letters, as
// Windows compares the names it knows (UNC, a file in its folder).
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);

// Joins the non-empty parts with the style's separator and normalises the
// result: on Windows forward slashes become backslashes; doubled separators,
// "." and trailing separators go; ".." takes away the component before it.
// A root is never taken away, and ".." at a root is dropped; only a relative
// or drive-relative path keeps its leading "..". Nothing is looked up on disk.
std::string joinPath(PathStyle style, std::initializer_list<std::string_view> parts);

std::string normalisePath(PathStyle style, std::string_view path);

// The file: URL of a usable absolute path, with no host, query or fragment.
// Every byte but letters, digits and -._~$&+,/:;=@ is percent-encoded, so
// that '#', '%' and '?' in a folder name cannot end the path early. A Windows
// path's \\?\ or \\.\ prefix is left out of the URL.
std::string fileUrl(PathStyle style, std::string_view path);

}  // namespace cadrix
