#pragma once
// The page, compiled in byte for byte from build/page/cadrix.html: UTF-8
// with no byte-order mark and no NUL, at most 2 MB as UTF-16 (the most the
// view accepts). data() is NUL-terminated.

#include <string_view>

namespace cadrix {

std::string_view document();

}  // namespace cadrix
