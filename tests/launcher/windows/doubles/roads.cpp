// One WebView2 loader's two exports, called as the launcher calls them and
// recorded, so a test can hold Microsoft's loader and the built-in one side
// by side on one machine:
//   roads microsoft|built-in DATAFOLDER
// "microsoft" takes WebView2Loader.dll from the system folder (the only
// place the launcher looks), "built-in" the launcher's own loader, compiled
// from its sources. Lines go to the file CADRIX_DOUBLE_RECORD names:
//   probe result=0x... version=TEXT|(null)
//   create immediate=0x...
//   completed result=0x... environment=set|null   (or "completed never")

#include <windows.h>

#include <string>
#include <string_view>

#include "built_in_loader.h"
#include "record.h"
#include "webview2.h"

using namespace doubles;
namespace webview2 = cadrix;

namespace {

struct Roads {
  webview2::GetAvailableBrowserVersionString browserVersion = nullptr;
  webview2::CreateEnvironmentWithOptions createEnvironment = nullptr;
};

Roads microsoftLoader() {
  const HMODULE module = LoadLibraryExW(L"WebView2Loader.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) return {};
  return {reinterpret_cast<webview2::GetAvailableBrowserVersionString>(
              reinterpret_cast<void*>(GetProcAddress(module, "GetAvailableCoreWebView2BrowserVersionString"))),
          reinterpret_cast<webview2::CreateEnvironmentWithOptions>(
              reinterpret_cast<void*>(GetProcAddress(module, "CreateCoreWebView2EnvironmentWithOptions")))};
}

// The environment's completion: answers its own IID and IUnknown, as the
// launcher's handler does.
struct Completion final : webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler {
  bool done = false;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
    if (IsEqualIID(id, IID_IUnknown) ||
        IsEqualIID(id, webview2::IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler)) {
      *out = this;
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, webview2::ICoreWebView2Environment* environment) override {
    record("completed result=" + hex(errorCode) + " environment=" + (environment != nullptr ? "set" : "null"));
    done = true;
    return S_OK;
  }
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 100;
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const std::wstring_view road = argv[1];
  const Roads roads = road == L"microsoft" ? microsoftLoader()
                      : road == L"built-in" ? Roads{cadrix::builtInBrowserVersion, cadrix::builtInCreateEnvironment}
                                            : Roads{};
  if (roads.browserVersion == nullptr || roads.createEnvironment == nullptr) {
    record("no loader");
    return 0;
  }

  LPWSTR version = nullptr;
  const HRESULT probed = roads.browserVersion(nullptr, &version);
  record("probe result=" + hex(probed) + " version=" + utf8(version));
  CoTaskMemFree(version);

  Completion completion;
  const HRESULT immediate = roads.createEnvironment(nullptr, argv[2], nullptr, &completion);
  record("create immediate=" + hex(immediate));
  if (FAILED(immediate)) return 0;
  // The runtime completes from this thread's queue; a bound keeps a silent
  // one from hanging the test.
  const ULONGLONG deadline = GetTickCount64() + 10000;
  MSG message;
  while (!completion.done && GetTickCount64() < deadline) {
    if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    else MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
  }
  if (!completion.done) record("completed never");
  return 0;
}
