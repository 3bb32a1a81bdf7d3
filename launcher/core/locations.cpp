#include "locations.h"

#include "paths.h"

namespace cadrix {

std::string baseFolder(System& system) {
  std::optional<std::string> localAppData = system.environment("LocalAppData");
  if (localAppData && isAbsolutePath(system.pathStyle(), *localAppData)) return std::move(*localAppData);
  return system.temporaryFolder();
}

std::string dataFolderUnder(PathStyle style, std::string_view base) {
  return joinPath(style, {base, "Cadrix", "WebView2"});
}

std::string pageFolderOf(PathStyle style, std::string_view dataFolder) {
  return parentPath(style, dataFolder);
}

std::string pageFileIn(PathStyle style, std::string_view pageFolder) {
  return joinPath(style, {pageFolder, "Cadrix.html"});
}

std::string pageFileOf(System& system) {
  const PathStyle style = system.pathStyle();
  return pageFileIn(style, pageFolderOf(style, dataFolderUnder(style, baseFolder(system))));
}

}  // namespace cadrix
