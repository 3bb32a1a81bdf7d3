/*
 * Hands out the two loader functions as a pair from one source: both from the DLL in the system
 * folder, or both built in.
 */
#include "loader.h"

#include "built_in_loader.h"

namespace cadrix {

Loader systemOrBuiltInLoader() {
  // Kept loaded for the life of the process: the view's objects come from it.
  const HMODULE module = LoadLibraryExW(L"WebView2Loader.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module != nullptr) {
    const auto browserVersion = reinterpret_cast<GetAvailableBrowserVersionString>(
        reinterpret_cast<void*>(GetProcAddress(module, "GetAvailableCoreWebView2BrowserVersionString")));
    const auto createEnvironment = reinterpret_cast<CreateEnvironmentWithOptions>(
        reinterpret_cast<void*>(GetProcAddress(module, "CreateCoreWebView2EnvironmentWithOptions")));
    if (browserVersion != nullptr && createEnvironment != nullptr)
      return {browserVersion, createEnvironment};
    // With either export missing the DLL is no use, so it is let go and neither of its pointers
    // leaves this function.
    FreeLibrary(module);
  }
  return {builtInBrowserVersion, builtInCreateEnvironment};
}

}  // namespace cadrix
