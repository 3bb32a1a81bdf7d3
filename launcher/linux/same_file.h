#pragma once
// Whether two looks at the file system saw one file: how a name is checked
// to still lead where it led a moment before.

#include <sys/stat.h>

namespace cadrix {

inline bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace cadrix
