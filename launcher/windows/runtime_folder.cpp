#include "runtime_folder.h"

#include "paths.h"

namespace cadrix {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<RuntimeVersion> parseRuntimeVersion(std::string_view text) {
  RuntimeVersion version;
  size_t at = 0;
  for (size_t part = 0; part < version.parts.size(); ++part) {
    if (part > 0) {
      if (at >= text.size() || text[at] != '.') return std::nullopt;
      ++at;
    }
    const size_t start = at;
    unsigned long value = 0;
    // Real parts are at most five digits; nine keep the sum far from overflow.
    while (at < text.size() && isDigit(text[at]) && at - start < 9) {
      value = value * 10 + static_cast<unsigned long>(text[at] - '0');
      ++at;
    }
    if (at == start || (at < text.size() && isDigit(text[at]))) return std::nullopt;
    version.parts[part] = value;
  }
  if (at != text.size()) return std::nullopt;
  return version;
}

std::array<bool, 5> releaseChannels(std::string_view list) {
  std::array<bool, 5> searched{};
  const std::array<bool, 5> every{true, true, true, true, true};
  if (list.empty()) return every;
  while (true) {
    const size_t comma = list.find(',');
    std::string_view item = list.substr(0, comma);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    if (!item.empty()) {
      unsigned long number = 0;
      for (const char c : item) {
        if (!isDigit(c) || number > 4) return every;
        number = number * 10 + static_cast<unsigned long>(c - '0');
      }
      if (number >= searched.size()) return every;
      searched[number] = true;
    }
    if (comma == std::string_view::npos) return searched;
    list.remove_prefix(comma + 1);
  }
}

bool isRuntimeFolder(std::string_view path) {
  // Stricter than a usable base for the launcher's own folders: the program
  // loads code from here, and the updater registers a plain drive path. A
  // share would load it over the network; a device prefix or forward slash
  // is nothing the updater writes.
  return rootOf(PathStyle::windows, path).kind == RootKind::drive && path.find('/') == std::string_view::npos;
}

std::optional<RuntimeVersion> usableRuntimeVersion(std::string_view folder) {
  // A trailing separator leaves no last component: Microsoft's loader
  // refuses such a value too.
  if (!isRuntimeFolder(folder)) return std::nullopt;
  const size_t lastSeparator = folder.rfind('\\');
  if (lastSeparator == std::string_view::npos) return std::nullopt;
  for (size_t at = 0; at + 1 < folder.size(); ++at) {
    // ".." could lead out of the folder that was registered.
    if (folder.substr(at, 2) == ".." && (at == 0 || folder[at - 1] == '\\') &&
        (at + 2 == folder.size() || folder[at + 2] == '\\'))
      return std::nullopt;
  }
  const std::optional<RuntimeVersion> version = parseRuntimeVersion(folder.substr(lastSeparator + 1));
  if (!version || *version < oldestUsableRuntime) return std::nullopt;
  return version;
}

}  // namespace cadrix
