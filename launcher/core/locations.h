#pragma once
// Where the launcher keeps things: ⟨base⟩\Cadrix\WebView2 for the browser
// engine, ⟨base⟩\Cadrix\Cadrix.html for the fallback's page file.

#include <string>
#include <string_view>

#include "system.h"

namespace cadrix {

// LocalAppData when set to an absolute path, otherwise the temporary folder.
// A relative value would put the page file wherever the program was started
// from, and its URL would name another place.
std::string baseFolder(System& system);

std::string dataFolderUnder(PathStyle style, std::string_view base);
std::string pageFolderOf(PathStyle style, std::string_view dataFolder);
std::string pageFileIn(PathStyle style, std::string_view pageFolder);

// The same chain from the system's own environment, for messages that name
// the page file.
std::string pageFileOf(System& system);

}  // namespace cadrix
