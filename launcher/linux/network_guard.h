#pragma once
// The engine's own refusal of every load from outside the page, beneath the
// page's security policy: a content rule list that blocks every URL but the
// document's about:blank and the page's own blob: and data: URLs.

#include <webkit2/webkit2.h>

#include <string>

namespace cadrix {

struct NetworkGuard {
  WebKitUserContentFilter* filter = nullptr;  // owned by the caller; null on failure
  std::string failure;                        // why, when there is no filter
};

// Compiles the rule list, running the main loop until the engine is done.
// The engine compiles only into a folder, so a private one under the
// temporary folder serves for the moment and is removed before returning.
NetworkGuard compileNetworkGuard();

// The engine opens connections that no rule list sees: to a link's server as
// the link is followed, before the program is asked whether it may be, and
// to the hosts that <link rel=preconnect> or rel=dns-prefetch name.
void refuseSpeculativeConnections(WebKitSettings* settings);

}  // namespace cadrix
