/*
 * Reads environment variables to find the output file and the requested mode, and turns Windows
 * values into text for the recorded lines. Both writers share one helper that opens, writes and
 * closes the file on each call, so no handle outlives a call.
 */
#include "record.h"

#include <cstdio>
#include <cstdlib>

namespace doubles {
namespace {

void write(const char* variable, std::string_view text, DWORD access, DWORD disposition) {
  const char* path = std::getenv(variable);
  // An unset or empty variable turns recording off silently.
  if (path == nullptr || *path == '\0') return;
  const HANDLE file = CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}

}  // namespace

void record(std::string_view line) {
  std::string text(line);
  text.push_back('\n');
  // Append access without general write access puts each write at the file's current end, so
  // earlier lines survive.
  write("CADRIX_DOUBLE_RECORD", text, FILE_APPEND_DATA, OPEN_ALWAYS);
}

void recordTo(const char* variable, std::string_view text) {
  write(variable, text, GENERIC_WRITE, CREATE_ALWAYS);
}

bool modeIs(std::string_view mode) {
  const char* value = std::getenv("CADRIX_DOUBLE_MODE");
  return value != nullptr && mode == value;
}

std::string utf8(std::wstring_view text) {
  // WideCharToMultiByte fails on a zero length, so empty text returns early.
  if (text.empty()) return {};
  // With an explicit length, the count includes no terminating NUL.
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length,
                      nullptr, nullptr);
  return out;
}

std::string utf8(const wchar_t* text) { return text == nullptr ? "(null)" : utf8(std::wstring_view(text)); }

std::string hex(HRESULT value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(value));
  return text;
}

// Edges 10,20,110,70 give "10,20,100,50".
std::string rect(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," +
         std::to_string(r.right - r.left) + "," + std::to_string(r.bottom - r.top);
}

}  // namespace doubles
