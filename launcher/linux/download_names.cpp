/*
 * Turns a suggested name into a single file name, numbers it for later attempts and chooses the
 * folder it goes to. numberedName filters nothing itself, so its input must already have been
 * through plainFileName. The folder choice looks at the disk only through the isFolder callback.
 */
#include "download_names.h"

#include "words.h"

namespace cadrix {
namespace {

bool isContinuationByte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// At most `limit` bytes of `text`, never cutting a UTF-8 sequence in two.
std::string_view prefixWithin(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  // text[end] is the first byte left out; while it continues a sequence, the cut moves back to
  // that sequence's lead byte.
  std::size_t end = limit;
  while (end > 0 && isContinuationByte(text[end])) --end;
  return text.substr(0, end);
}

}  // namespace

std::string plainFileName(std::string_view suggested) {
  std::string name(suggested);
  for (char& byte : name) {
    const auto code = static_cast<unsigned char>(byte);
    if (byte == '/' || code < 0x20 || code == 0x7F) byte = '_';
  }
  if (name.empty() || name == "." || name == "..") return std::string(nameOfLastResort);
  return name;
}

std::string numberedName(std::string_view plainName, int attempt) {
  const std::size_t dot = plainName.rfind('.');
  // So ".profile" and "a." have no extension, and "a.tar.gz" on attempt 2 becomes "a.tar (2).gz".
  const bool hasExtension = dot != std::string_view::npos && dot > 0 && dot + 1 < plainName.size();
  std::string_view stem = hasExtension ? plainName.substr(0, dot) : plainName;
  std::string_view extension = hasExtension ? plainName.substr(dot) : std::string_view();
  const std::string counter = attempt > 1 ? " (" + std::to_string(attempt) + ")" : "";
  // An extension too long to leave room for the stem is kept as part of it.
  if (extension.size() + counter.size() >= longestFileName) {
    stem = plainName;
    extension = {};
  }
  // At least 1 after the check above; " (2)" and ".zip" leave 247 bytes for the stem.
  const std::size_t room = longestFileName - counter.size() - extension.size();
  std::string name(prefixWithin(stem, room));
  name += counter;
  name += extension;
  return name;
}

std::string downloadFolder(const std::optional<std::string>& configured, const std::string& home,
                           const std::function<bool(const std::string&)>& isFolder) {
  if (configured && !configured->empty() && isFolder(*configured)) return *configured;
  const std::string downloads = home + (!home.empty() && home.back() == '/' ? "" : "/") + "Downloads";
  if (isFolder(downloads)) return downloads;
  // Returned without asking isFolder, as nothing is left to fall back on.
  return home;
}

}  // namespace cadrix
