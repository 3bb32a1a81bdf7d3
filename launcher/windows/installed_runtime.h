#pragma once
// Finds the installed WebView2 runtime, for when no WebView2Loader.dll is
// in the system folder: the first usable folder that the updater registered
// (EBWebView in the 32-bit view), taking the release channel, then Beta, Dev,
// Canary and Internal (the other way round when a machine policy prefers the
// least stable), and within each the machine-wide value before the per-user
// one. A folder is usable when it passes usableRuntimeVersion and holds the
// runtime DLL. Microsoft's loader searches the same way; docs/webview2-loader.md
// says where the two differ.

#include <optional>
#include <string>

namespace cadrix {

struct InstalledRuntime {
  std::wstring version;  // "A.B.C.D", then " beta", " dev", " canary" or " internal" for a preview
  std::wstring library;  // <folder>\EBWebView\x64\EmbeddedBrowserWebView.dll, known to exist
};

std::optional<InstalledRuntime> findInstalledRuntime();

}  // namespace cadrix
