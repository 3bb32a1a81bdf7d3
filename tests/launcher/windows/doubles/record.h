#pragma once
// What the test doubles saw, one line per call, appended to the file that
// CADRIX_DOUBLE_RECORD names; and the failure the test asked for, from
// CADRIX_DOUBLE_MODE.

#include <windows.h>

#include <string>
#include <string_view>

namespace doubles {

void record(std::string_view line);
void recordTo(const char* variable, std::string_view text);  // replaces that file
bool modeIs(std::string_view mode);

std::string utf8(const wchar_t* text);
std::string utf8(std::wstring_view text);
std::string hex(HRESULT value);
std::string rect(const RECT& r);  // "left,top,width,height"

}  // namespace doubles
