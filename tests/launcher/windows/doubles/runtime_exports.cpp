// An EmbeddedBrowserWebView.dll of the tests' own, for a runtime folder the
// test registers.

#include "fake_browser.h"
#include "record.h"

using namespace doubles;

namespace {

std::string ownPath() {
  HMODULE self = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&ownPath), &self);
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(self, path, MAX_PATH);
  return utf8(std::wstring_view(path));
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    BOOL checkRunningInstance, int runtimeType, PCWSTR userDataFolder, IUnknown* environmentOptions,
    IUnknown* handler) {
  record("CreateWebViewEnvironmentWithOptionsInternal checkRunningInstance=" +
         std::to_string(checkRunningInstance) + " runtimeType=" + std::to_string(runtimeType) +
         " dataFolder=" + utf8(userDataFolder) +
         " options=" + (environmentOptions == nullptr ? "null" : "set") + " module=" + ownPath());
  return startEnvironment(handler);
}
