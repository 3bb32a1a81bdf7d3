#pragma once
// The WebView2 loader's two operations: from WebView2Loader.dll in the
// system folder when a usable copy is there, otherwise built in. A copy
// beside the executable or in the working folder is never looked at.

#include "webview2.h"

namespace cadrix {

struct Loader {
  GetAvailableBrowserVersionString browserVersion;
  CreateEnvironmentWithOptions createEnvironment;
};

Loader systemOrBuiltInLoader();

}  // namespace cadrix
