#pragma once
// Where a file or folder really lives, asked of Windows.

#include <windows.h>

#include <string>

namespace cadrix {

// Whether the opened file or folder lives on another machine.
bool isOnNetwork(HANDLE opened);

// Whether `path` (UTF-8), or the deepest folder above it that exists, lives
// on another machine. A share or a remote drive is known from the name and
// the drive's type before anything is opened; a link that leads to a share
// only from the final path of what it opens.
bool leadsToNetwork(const std::string& path);

}  // namespace cadrix
