#include "paths.h"

#include <algorithm>
#include <vector>

namespace cadrix {
namespace {

char separatorOf(PathStyle style) { return style == PathStyle::windows ? '\\' : '/'; }

struct Root {
  std::string text;        // as written back: "C:\", "\\server\share", "/", "\" or ""
  bool absolute = false;   // ".." cannot climb above it
  std::size_t length = 0;  // characters of the path it covers
  bool separatorBeforeRest = false;  // only \\server\share lacks its own
};

bool isDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The next component starting at `from` after any separators, and where it ends.
std::string_view componentAt(std::string_view path, char separator, std::size_t& from) {
  while (from < path.size() && path[from] == separator) ++from;
  const std::size_t end = std::min(path.find(separator, from), path.size());
  const std::string_view component = path.substr(from, end - from);
  from = end;
  return component;
}

// `prefix` is upper case.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const char c = text[i];
    if ((c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c) != prefix[i]) return false;
  }
  return true;
}

// `path` already uses the style's separator only.
Root rootOf(PathStyle style, std::string_view path) {
  const char separator = separatorOf(style);
  if (style == PathStyle::posix) {
    if (!path.empty() && path[0] == '/') return {"/", true, 1};
    return {};
  }
  if (path.size() >= 2 && path[0] == separator && path[1] == separator) {
    // \\server\share: both names belong to the root; so do they after
    // \\?\UNC or \\.\UNC.
    std::size_t at = 0;
    std::string text = "\\\\";
    const std::string_view first = componentAt(path, separator, at);
    text += first;
    std::string_view share = componentAt(path, separator, at);
    if ((first == "?" || first == ".") && share.size() == 3 && startsWithNoCase(share, "UNC")) {
      text += separator + std::string(share);
      share = componentAt(path, separator, at);  // the server
      if (!share.empty()) {
        text += separator + std::string(share);
        share = componentAt(path, separator, at);
      }
    }
    if (!share.empty()) text += separator + std::string(share);
    return {text, true, at, true};
  }
  if (path.size() >= 2 && isDriveLetter(path[0]) && path[1] == ':') {
    if (path.size() >= 3 && path[2] == separator) return {std::string(path.substr(0, 2)) + separator, true, 3};
    // "C:name" is relative to that drive's current folder: ".." must stay.
    return {std::string(path.substr(0, 2)), false, 2};
  }
  if (!path.empty() && path[0] == separator) return {std::string(1, separator), true, 1};
  return {};
}

// \\?\ and \\.\ (here //?/ and //./) only tell Win32 to take the rest as
// it stands. The file's URL is that of C:\... or, for \\?\UNC\server\share,
// of \\server\share: kept, the prefix would name a share called "?", which no
// shell finds (Wine's answers "file not found").
void dropWin32Prefix(std::string& slashed) {
  if (!startsWithNoCase(slashed, "//?/") && !startsWithNoCase(slashed, "//./")) return;
  const std::string_view rest = std::string_view(slashed).substr(4);
  if (startsWithNoCase(rest, "UNC/")) {
    slashed.erase(2, 6);  // //?/UNC/server -> //server
  } else if (rest.size() >= 2 && isDriveLetter(rest[0]) && rest[1] == ':') {
    slashed.erase(0, 4);
  }
}

}  // namespace

std::string normalisePath(PathStyle style, std::string_view path) {
  const char separator = separatorOf(style);
  std::string text(path);
  if (style == PathStyle::windows) {
    for (char& c : text) {
      if (c == '/') c = separator;
    }
  }
  const Root root = rootOf(style, text);

  std::vector<std::string_view> components;
  const std::string_view rest = std::string_view(text).substr(root.length);
  for (std::size_t at = 0; at < rest.size();) {
    const std::string_view component = componentAt(rest, separator, at);
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      if (!components.empty() && components.back() != "..") {
        components.pop_back();
        continue;
      }
      if (root.absolute) continue;
    }
    components.push_back(component);
  }

  std::string result = root.text;
  for (std::size_t i = 0; i < components.size(); ++i) {
    if (i > 0 || root.separatorBeforeRest) result += separator;
    result += components[i];
  }
  return result;
}

bool isAbsolutePath(PathStyle style, std::string_view path) {
  if (style == PathStyle::posix) return !path.empty() && path[0] == '/';
  const auto separator = [](char c) { return c == '\\' || c == '/'; };
  if (path.size() >= 2 && separator(path[0]) && separator(path[1])) return true;
  return path.size() >= 3 && isDriveLetter(path[0]) && path[1] == ':' && separator(path[2]);
}

std::string joinPath(PathStyle style, std::initializer_list<std::string_view> parts) {
  std::string joined;
  for (const std::string_view part : parts) {
    if (part.empty()) continue;
    if (!joined.empty()) joined += separatorOf(style);
    joined += part;
  }
  return normalisePath(style, joined);
}

std::string parentPath(PathStyle style, std::string_view path) {
  const std::string normal = normalisePath(style, path);
  const Root root = rootOf(style, normal);
  const std::size_t last = normal.rfind(separatorOf(style));
  if (last == std::string::npos || last < root.length) {
    return root.text;
  }
  return normal.substr(0, last);
}

std::string fileUrl(PathStyle style, std::string_view path) {
  std::string slashed(path);
  if (style == PathStyle::windows) {
    for (char& c : slashed) {
      if (c == '\\') c = '/';
    }
    dropWin32Prefix(slashed);
  }
  // A share path starts with two slashes: keeping one of them, plus the
  // slash put in front, gives file:////server/share, which browsers open.
  if (!slashed.empty() && slashed[0] == '/') slashed.erase(0, 1);
  slashed.insert(0, 1, '/');

  static constexpr std::string_view kept = "-._~$&+,/:;=@";
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (const char c : slashed) {
    const auto byte = static_cast<unsigned char>(c);
    const bool alphanumeric =
        (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9');
    if (alphanumeric || kept.find(c) != std::string_view::npos) {
      url += c;
    } else {
      url += '%';
      url += hex[byte >> 4];
      url += hex[byte & 0x0F];
    }
  }
  return url;
}

}  // namespace cadrix
