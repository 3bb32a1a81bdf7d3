// A WebView2Loader.dll of the tests' own, for the prefix's system32.

#include <cstring>

#include "fake_browser.h"
#include "record.h"

using namespace doubles;

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
GetAvailableCoreWebView2BrowserVersionString(PCWSTR browserExecutableFolder, LPWSTR* versionInfo) {
  record("GetAvailableCoreWebView2BrowserVersionString folder=" + utf8(browserExecutableFolder));
  *versionInfo = nullptr;
  if (modeIs("probe-missing")) return static_cast<HRESULT>(0x80070002);
  if (modeIs("probe-fails")) return static_cast<HRESULT>(0x80004005);
  // Older loaders say "no runtime" this way.
  if (modeIs("probe-null")) return S_OK;
  static const wchar_t version[] = L"120.0.2210.91";
  *versionInfo = static_cast<LPWSTR>(CoTaskMemAlloc(sizeof version));
  std::memcpy(*versionInfo, version, sizeof version);
  return S_OK;
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
CreateCoreWebView2EnvironmentWithOptions(PCWSTR browserExecutableFolder, PCWSTR userDataFolder,
                                         IUnknown* environmentOptions, IUnknown* handler) {
  record("CreateCoreWebView2EnvironmentWithOptions folder=" + utf8(browserExecutableFolder) +
         " dataFolder=" + utf8(userDataFolder) +
         " options=" + (environmentOptions == nullptr ? "null" : "set"));
  // What the runtime's loader answers when the data folder cannot be made.
  if (modeIs("create-refused")) return static_cast<HRESULT>(0x80070005);
  return startEnvironment(handler);
}
