#include "locations.h"

#include "paths.h"

namespace cadrix {

bool isLocalBase(System& system, std::string_view path) {
  // The text first: a value that names no usable base costs no system call.
  return isUsableBase(system.pathStyle(), path) && !system.isOnNetwork(std::string(path));
}

std::string baseFolder(System& system) {
  std::optional<std::string> localAppData = system.environment("LocalAppData");
  if (localAppData && isLocalBase(system, *localAppData)) return std::move(*localAppData);
  return system.temporaryFolder();
}

Locations locationsUnder(PathStyle style, std::string_view base) {
  Locations locations;
  locations.pageFolder = joinPath(style, {base, "Cadrix"});
  locations.dataFolder = joinPath(style, {locations.pageFolder, "WebView2"});
  locations.pageFile = joinPath(style, {locations.pageFolder, "Cadrix.html"});
  locations.pageUrl = fileUrl(style, locations.pageFile);
  return locations;
}

}  // namespace cadrix
