#include "fallback.h"

#include <string>

#include "locations.h"
#include "paths.h"

namespace cadrix {
namespace {

// Each step falls through to the one message on failure; no retry, no detail.
bool writeAndOpen(System& system, std::string_view dataFolder, std::string_view document) {
  const PathStyle style = system.pathStyle();
  const std::string pageFolder = pageFolderOf(style, dataFolder);
  if (!system.createFolders(pageFolder)) return false;
  const std::string pageFile = pageFileIn(style, pageFolder);
  if (!system.writeFile(pageFile, document)) return false;
  return system.openUrl(fileUrl(style, pageFile));
}

}  // namespace

void showInDefaultBrowser(System& system, std::string_view dataFolder, std::string_view document) {
  if (!writeAndOpen(system, dataFolder, document)) {
    system.showError(std::string(fallbackCaption), std::string(fallbackMessage));
  }
}

}  // namespace cadrix
