#pragma once
// Lexical path arithmetic and the file URL, pure so that every Windows case
// can be checked on any host. Paths are UTF-8.

#include <initializer_list>
#include <string>
#include <string_view>

#include "system.h"

namespace cadrix {

// Joins the non-empty parts with the style's separator and normalises the
// result: on Windows forward slashes become backslashes; doubled separators,
// "." and trailing separators go; ".." takes away the component before it.
// A root (C:\, \\server\share, or / on POSIX) is never taken away, and ".."
// at a root is dropped. Nothing is looked up on disk.
std::string joinPath(PathStyle style, std::initializer_list<std::string_view> parts);

std::string normalisePath(PathStyle style, std::string_view path);

// Whether the path names one place whatever the current folder and drive:
// C:\ or C:/ and on, a share or \\?\ path, or / and on for POSIX. "C:x",
// "\x" and "x" are not.
bool isAbsolutePath(PathStyle style, std::string_view path);

// The folder holding the last component of a normalised path; a root is its
// own parent.
std::string parentPath(PathStyle style, std::string_view path);

// The file: URL of an absolute path, with no host, query or fragment. Every
// byte but letters, digits and -._~$&+,/:;=@ is percent-encoded, so that
// '#', '%' and '?' in a folder name cannot end the path early. A Windows
// path's \\?\ or \\.\ prefix is left out of the URL.
std::string fileUrl(PathStyle style, std::string_view path);

}  // namespace cadrix
