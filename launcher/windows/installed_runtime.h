#pragma once
// Finds the installed WebView2 runtime the way the runtime's own loader
// does, for when no WebView2Loader.dll is in the system folder.

#include <optional>
#include <string>

namespace cadrix {

struct InstalledRuntime {
  std::wstring version;  // "A.B.C.D"
  std::wstring library;  // <folder>\EBWebView\x64\EmbeddedBrowserWebView.dll, known to exist
};

std::optional<InstalledRuntime> findInstalledRuntime();

}  // namespace cadrix
