/*
 * Picks the base folders and derives the launcher's folders, page file and URL from them. placesOf
 * resolves each base to its real folder first, so the paths and the URL agree. Nothing is created
 * on disk here.
 */
#include "locations.h"

#include <algorithm>

#include "paths.h"

namespace cadrix {

bool isLocalBase(System& system, std::string_view path) {
  // The text first: a value that names no usable base costs no system call.
  return isUsableBase(system.pathStyle(), path) && !system.isOnNetwork(std::string(path));
}

std::vector<std::string> baseFolders(System& system) {
  std::optional<std::string> localAppData = system.environment("LocalAppData");
  if (localAppData && isLocalBase(system, *localAppData)) return {std::move(*localAppData)};
  return system.temporaryFolders();
}

Locations locationsUnder(PathStyle style, std::string_view base) {
  Locations locations;
  locations.pageFolder = joinPath(style, {base, "Cadrix"});
  locations.dataFolder = joinPath(style, {locations.pageFolder, "WebView2"});
  locations.pageFile = joinPath(style, {locations.pageFolder, "Cadrix.html"});
  locations.pageUrl = fileUrl(style, locations.pageFile);
  return locations;
}

std::vector<Locations> placesOf(System& system) {
  std::vector<Locations> places;
  for (const std::string& base : baseFolders(system)) {
    Locations place = locationsUnder(system.pathStyle(), system.realFolder(base));
    // Two bases may resolve to one real folder; keeping the earlier one spares the fallback a
    // second try at the same file.
    const auto same = [&place](const Locations& earlier) { return earlier.pageFile == place.pageFile; };
    if (std::none_of(places.begin(), places.end(), same)) places.push_back(std::move(place));
  }
  return places;
}

}  // namespace cadrix
