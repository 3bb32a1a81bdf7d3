#pragma once
// One line on the standard error stream, the program's only diagnostics.

#include <string_view>

namespace cadrix {

void diagnose(std::string_view what);

}  // namespace cadrix
