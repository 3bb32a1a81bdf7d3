#include "fallback.h"

#include <optional>

namespace cadrix {
namespace {

// Each step falls through to the one message on failure; no retry. Gives the
// step that failed, if any.
std::optional<FallbackStep> writeAndOpen(System& system, const Locations& locations, std::string_view document) {
  if (!system.createFolders(locations.pageFolder)) return FallbackStep::createFolder;
  if (!system.writeFile(locations.pageFile, document)) return FallbackStep::writeFile;
  if (!system.openUrl(locations.pageUrl)) return FallbackStep::openUrl;
  return std::nullopt;
}

}  // namespace

void showInDefaultBrowser(System& system, const Locations& locations, std::string_view document) {
  if (const std::optional<FallbackStep> failed = writeAndOpen(system, locations, document)) {
    system.showError({fallbackCaption, fallbackMessage, *failed, locations.pageFile});
  }
}

}  // namespace cadrix
