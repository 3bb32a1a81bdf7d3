#pragma once
// The loader's two exports, written for this program: they find the
// installed runtime themselves and start it through its own creation export.
// Only the installed runtime is supported: a browser folder is refused.

#include "webview2.h"

namespace cadrix {

HRESULT STDAPICALLTYPE builtInBrowserVersion(PCWSTR browserExecutableFolder, LPWSTR* versionInfo);

HRESULT STDAPICALLTYPE builtInCreateEnvironment(
    PCWSTR browserExecutableFolder, PCWSTR userDataFolder, IUnknown* environmentOptions,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

}  // namespace cadrix
