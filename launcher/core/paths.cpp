#include "paths.h"

#include <algorithm>
#include <vector>

namespace cadrix {
namespace {

char separatorOf(PathStyle style) { return style == PathStyle::windows ? '\\' : '/'; }

bool isDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool isWindowsSeparator(char c) { return c == '\\' || c == '/'; }

// Reads a Windows path's leading names one at a time, each ended by a
// separator or the end of the path.
class NameReader {
 public:
  explicit NameReader(std::string_view path) : path_(path) {}

  std::string_view next() {
    const std::size_t start = at_;
    while (at_ < path_.size() && !isWindowsSeparator(path_[at_])) ++at_;
    const std::string_view name = path_.substr(start, at_ - start);
    separated_ = at_ < path_.size();
    if (separated_) ++at_;
    return name;
  }
  // Whether the last name read was followed by a separator.
  bool separated() const { return separated_; }
  std::size_t at() const { return at_; }
  // Where the last name read ended.
  std::size_t end() const { return separated_ ? at_ - 1 : at_; }

 private:
  std::string_view path_;
  std::size_t at_ = 0;
  bool separated_ = false;
};

bool isDriveName(std::string_view name) { return name.size() == 2 && isDriveLetter(name[0]) && name[1] == ':'; }

// A server or share name: "." and ".." would be read as steps, not names.
bool isShareName(std::string_view name) { return !name.empty() && name != "." && name != ".."; }

// "server\share", with `server` just read and the share read next; empty
// when either name is missing.
std::string shareAfter(std::string_view server, NameReader& names) {
  if (!isShareName(server) || !names.separated()) return {};
  const std::string_view share = names.next();
  if (!isShareName(share)) return {};
  return std::string(server) + '\\' + std::string(share);
}

// What follows "\\?\" or "\\.\" (`prefix`); `names` reads on from there in
// the path without its two leading separators.
PathRoot deviceRootOf(std::string prefix, NameReader& names) {
  const std::size_t afterPrefix = 2 + names.at();
  const std::string_view first = names.next();
  if (isDriveName(first) && names.separated()) {
    return {RootKind::deviceDrive, prefix + std::string(first) + '\\', 2 + names.at()};
  }
  if (equalsIgnoringAsciiCase(first, "UNC") && names.separated()) {
    const std::string share = shareAfter(names.next(), names);
    if (!share.empty()) return {RootKind::deviceShare, prefix + std::string(first) + '\\' + share, 2 + names.end()};
  }
  return {RootKind::device, prefix, afterPrefix};
}

PathRoot windowsRootOf(std::string_view path) {
  if (path.size() >= 2 && isWindowsSeparator(path[0]) && isWindowsSeparator(path[1])) {
    NameReader names(path.substr(2));
    const std::string_view server = names.next();
    if ((server == "?" || server == ".") && names.separated()) {
      return deviceRootOf("\\\\" + std::string(server) + '\\', names);
    }
    const std::string share = shareAfter(server, names);
    if (!share.empty()) return {RootKind::share, "\\\\" + share, 2 + names.end()};
    return {RootKind::incompleteShare, "\\\\" + std::string(server), 2 + server.size()};
  }
  if (path.size() >= 2 && isDriveLetter(path[0]) && path[1] == ':') {
    if (path.size() >= 3 && isWindowsSeparator(path[2])) return {RootKind::drive, std::string(path.substr(0, 2)) + '\\', 3};
    return {RootKind::driveRelative, std::string(path.substr(0, 2)), 2};
  }
  if (!path.empty() && isWindowsSeparator(path[0])) return {RootKind::currentDrive, "\\", 1};
  return {};
}

// Relative paths keep a leading "..": there is nothing known to climb past.
bool climbsFreely(RootKind kind) { return kind == RootKind::relative || kind == RootKind::driveRelative; }

// Win32 takes these as devices, whatever the folder and extension;
// "COM¹" and the like too, written here in UTF-8.
bool isDeviceName(std::string_view stem) {
  static constexpr std::string_view devices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const std::string_view device : devices) {
    if (equalsIgnoringAsciiCase(stem, device)) return true;
  }
  if (stem.size() < 4) return false;
  const std::string_view prefix = stem.substr(0, 3);
  if (!equalsIgnoringAsciiCase(prefix, "COM") && !equalsIgnoringAsciiCase(prefix, "LPT")) return false;
  const std::string_view number = stem.substr(3);
  return (number.size() == 1 && number[0] >= '0' && number[0] <= '9') || number == "\xC2\xB9" ||
         number == "\xC2\xB2" || number == "\xC2\xB3";
}

// The names after a root, separated by backslashes.
bool namesAreKept(std::string_view names) {
  for (std::size_t at = 0; at < names.size();) {
    const std::size_t end = std::min(names.find('\\', at), names.size());
    if (end > at && !isKeptName(names.substr(at, end - at))) return false;
    at = end + 1;
  }
  return true;
}

}  // namespace

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return upper(x) == upper(y); });
}

PathRoot rootOf(PathStyle style, std::string_view path) {
  if (style == PathStyle::windows) return windowsRootOf(path);
  if (!path.empty() && path[0] == '/') return {RootKind::posix, "/", 1};
  return {};
}

bool isKeptName(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.back() == '.' || name.back() == ' ') return false;
  for (const char c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || std::string_view("<>:\"|?*").find(c) != std::string_view::npos)
      return false;
  }
  std::string_view stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  return !isDeviceName(stem);
}

bool isUsableBase(PathStyle style, std::string_view path) {
  switch (rootOf(style, path).kind) {
    case RootKind::drive:
    case RootKind::deviceDrive: {
      const std::string normalised = normalisePath(style, path);
      return namesAreKept(std::string_view(normalised).substr(rootOf(style, normalised).length));
    }
    case RootKind::posix:
      return true;
    default:
      return false;
  }
}

std::string normalisePath(PathStyle style, std::string_view path) {
  const char separator = separatorOf(style);
  std::string text(path);
  if (style == PathStyle::windows) std::replace(text.begin(), text.end(), '/', separator);
  const PathRoot root = rootOf(style, text);

  std::vector<std::string_view> components;
  const std::string_view rest = std::string_view(text).substr(root.length);
  for (std::size_t at = 0; at <= rest.size();) {
    const std::size_t end = std::min(rest.find(separator, at), rest.size());
    const std::string_view component = rest.substr(at, end - at);
    at = end + 1;
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      if (!components.empty() && components.back() != "..") {
        components.pop_back();
        continue;
      }
      if (!climbsFreely(root.kind)) continue;
    }
    components.push_back(component);
  }

  std::string result = root.text;
  const bool rootEndsInSeparator = !result.empty() && result.back() == separator;
  for (std::size_t i = 0; i < components.size(); ++i) {
    if (i > 0 || (!result.empty() && !rootEndsInSeparator && root.kind != RootKind::driveRelative)) {
      result += separator;
    }
    result += components[i];
  }
  return result;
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

std::string fileUrl(PathStyle style, std::string_view path) {
  std::string slashed(path);
  if (style == PathStyle::windows) {
    // \\?\ and \\.\ only tell Win32 to take the rest as it stands. Kept, the
    // prefix would name a share called "?", which no shell finds (Wine's
    // answers "file not found"): the URL is that of C:\... or \\server\share.
    const RootKind kind = rootOf(style, slashed).kind;
    if (kind == RootKind::deviceDrive) slashed.erase(0, 4);       // \\?\C:\x -> C:\x
    if (kind == RootKind::deviceShare) slashed.erase(2, 6);       // \\?\UNC\server -> \\server
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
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
