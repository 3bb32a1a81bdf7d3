#pragma once
// One line on the standard error stream, which a windowed program has
// nowhere to show unless its starter redirected it.

#include <windows.h>

#include <string_view>

namespace cadrix {

void diagnose(std::string_view what);
void diagnose(std::string_view what, HRESULT result);

}  // namespace cadrix
