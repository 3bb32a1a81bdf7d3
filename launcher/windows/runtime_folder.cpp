#include "runtime_folder.h"

namespace cadrix {
namespace {

bool isDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }
bool isLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }
bool isSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

}  // namespace

std::optional<RuntimeVersion> parseRuntimeVersion(std::wstring_view text) {
  RuntimeVersion version;
  size_t at = 0;
  for (size_t part = 0; part < version.parts.size(); ++part) {
    if (part > 0) {
      if (at >= text.size() || text[at] != L'.') return std::nullopt;
      ++at;
    }
    const size_t start = at;
    unsigned long value = 0;
    // Real parts are at most five digits; nine keep the sum far from overflow.
    while (at < text.size() && isDigit(text[at]) && at - start < 9) {
      value = value * 10 + static_cast<unsigned long>(text[at] - L'0');
      ++at;
    }
    if (at == start || (at < text.size() && isDigit(text[at]))) return std::nullopt;
    version.parts[part] = value;
  }
  if (at != text.size()) return std::nullopt;
  return version;
}

bool isAbsoluteFolder(std::wstring_view path) {
  if (path.size() >= 3 && isLetter(path[0]) && path[1] == L':' && path[2] == L'\\') return true;
  if (path.size() < 5 || path[0] != L'\\' || path[1] != L'\\') return false;
  // \\server\share: both names present; "\\?\" and "\\.\" are device paths.
  const size_t serverEnd = path.find(L'\\', 2);
  if (serverEnd == std::wstring_view::npos || serverEnd == 2) return false;
  const std::wstring_view server = path.substr(2, serverEnd - 2);
  if (server == L"?" || server == L".") return false;
  return serverEnd + 1 < path.size() && !isSeparator(path[serverEnd + 1]);
}

std::optional<RuntimeVersion> versionOfRuntimeFolder(std::wstring_view folder) {
  if (!isAbsoluteFolder(folder)) return std::nullopt;
  while (!folder.empty() && isSeparator(folder.back())) folder.remove_suffix(1);
  const size_t lastSeparator = folder.find_last_of(L"\\/");
  if (lastSeparator == std::wstring_view::npos) return std::nullopt;
  const std::wstring_view last = folder.substr(lastSeparator + 1);
  for (size_t at = 0; at + 1 < folder.size(); ++at) {
    // ".." could lead out of the folder that was registered.
    if (folder.substr(at, 2) == L".." &&
        (at == 0 || isSeparator(folder[at - 1])) &&
        (at + 2 == folder.size() || isSeparator(folder[at + 2])))
      return std::nullopt;
  }
  return parseRuntimeVersion(last);
}

}  // namespace cadrix
