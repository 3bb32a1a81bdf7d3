#pragma once
// Where the launcher keeps things, worked out once at start-up:
// ⟨base⟩\Cadrix\WebView2 for the browser engine, ⟨base⟩\Cadrix\Cadrix.html
// for the fallback's page file.

#include <string>
#include <string_view>
#include <vector>

#include "system.h"

namespace cadrix {

struct Locations {
  std::string dataFolder;  // the browser engine's user-data folder
  std::string pageFolder;  // the data folder's parent, which the fallback creates
  std::string pageFile;    // the page folder's Cadrix.html
  std::string pageUrl;     // the page file's file: URL
};

// A usable base (paths.h) that is not on the network either. A relative
// value would put the page file wherever the program was started from; a
// share or a remote drive would send the user's credentials, the page and
// the engine's profile to another machine.
bool isLocalBase(System& system, std::string_view path);

// LocalAppData alone when it is a local base, as the user chose it;
// otherwise the temporary folders, in the system's order.
std::vector<std::string> baseFolders(System& system);

Locations locationsUnder(PathStyle style, std::string_view base);

// The locations under each base's real folder, in order, each page file
// once: the first serves the window; the fallback passes to the next when
// one cannot take the page file.
std::vector<Locations> placesOf(System& system);

}  // namespace cadrix
