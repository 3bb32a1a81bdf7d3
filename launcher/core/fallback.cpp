#include "fallback.h"

#include <vector>

namespace cadrix {

void showInDefaultBrowser(System& system, std::span<const Locations> places, std::string_view document) {
  // A place that cannot take the page file passes to the next; once the
  // file is written, the shell's answer is final: no retry elsewhere.
  std::vector<UnusablePlace> unusable;
  for (const Locations& place : places) {
    if (!system.createFolders(place.pageFolder)) {
      unusable.push_back({place.pageFolder, place.pageFile, FallbackStep::createFolder});
      continue;
    }
    if (!system.writeFile(place.pageFile, document)) {
      unusable.push_back({place.pageFolder, place.pageFile, FallbackStep::writeFile});
      continue;
    }
    if (!system.openUrl(place.pageUrl)) {
      system.showError({fallbackCaption, fallbackMessage, FallbackStep::openUrl, place.pageFile, {}});
    }
    return;
  }
  const UnusablePlace last = unusable.empty() ? UnusablePlace{} : unusable.back();
  system.showError({fallbackCaption, fallbackMessage, last.failedStep, last.pageFile, unusable});
}

}  // namespace cadrix
