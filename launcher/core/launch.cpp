/*
 * Probes for the browser runtime, then either runs the page in an embedded view or hands it to the
 * default browser. Both ways share one list of places: the window uses the first one's data
 * folder, the fallback tries them in order. Once a view is ready, a guard sees to its destruction.
 */
#include "launch.h"

#include <string>
#include <vector>

#include "fallback.h"
#include "locations.h"

namespace cadrix {
namespace {

WindowSettings windowSettings(std::string dataFolder) {
  return {.debug = false,
          .dataFolder = std::move(dataFolder),
          .autoFocus = true,
          .title = std::string(windowTitle),
          .width = windowWidth,
          .height = windowHeight,
          .centre = true};
}

// A probe that succeeds but reports no version counts as absent too.
bool runtimePresent(const ProbeResult& probe) { return !probe.failed && !probe.version.empty(); }

// Destroys the view on every way out of the running phase, unwinding included.
class ViewGuard {
 public:
  ViewGuard(WindowFacility& window, View& view) : window_(window), view_(view) {}
  ViewGuard(const ViewGuard&) = delete;
  ViewGuard& operator=(const ViewGuard&) = delete;
  ~ViewGuard() { window_.destroy(view_); }

 private:
  WindowFacility& window_;
  View& view_;
};

}  // namespace

int launch(System& system, WindowFacility& window, std::string_view document) {
  system.restrictDllSearch();
  const std::vector<Locations> places = placesOf(system);

  if (!runtimePresent(window.probe())) {
    showInDefaultBrowser(system, places, document);
    return 0;
  }

  // front() needs a non-empty list: temporaryFolders gives at least one base, and placesOf drops
  // only repeats.
  const CreateResult created = window.create(windowSettings(places.front().dataFolder));
  if (created.outcome == CreateOutcome::failed) return 1;
  if (created.outcome == CreateOutcome::closed) return 0;
  // A ready outcome with a null view also ends here, so the dereferences below hold.
  if (created.outcome != CreateOutcome::ready || created.view == nullptr) {
    showInDefaultBrowser(system, places, document);
    return 0;
  }

  ViewGuard guard(window, *created.view);
  window.load(*created.view, document);
  window.run(*created.view);
  return 0;
}

}  // namespace cadrix
