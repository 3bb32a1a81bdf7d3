/*
 * Writes one line to the standard error handle, or nothing when the process has none; a result
 * code is first appended in hex.
 */
#include "diagnostic.h"

#include <cstdio>
#include <string>

#include "diagnostic_line.h"

namespace cadrix {

void diagnose(std::string_view what) {
  const HANDLE stream = GetStdHandle(STD_ERROR_HANDLE);
  if (stream == nullptr || stream == INVALID_HANDLE_VALUE) return;
  const std::string line = diagnosticLine(what);
  DWORD written = 0;
  WriteFile(stream, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

void diagnose(std::string_view what, HRESULT result) {
  char code[16];
  // The cast keeps the bits of a negative HRESULT: E_FAIL prints as 0x80004005.
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
  diagnose(std::string(what) + " (" + code + ")");
}

}  // namespace cadrix
