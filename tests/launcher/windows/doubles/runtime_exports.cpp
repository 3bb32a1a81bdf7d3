// An EmbeddedBrowserWebView.dll of the tests' own, for a runtime folder the
// test registers.

#include "fake_browser.h"
#include "record.h"

using namespace doubles;

namespace {

// The file of the module that holds `address`.
std::string moduleOf(const void* address) {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCWSTR>(address), &module))
    return "(none)";
  // GetModuleFileNameW leaves a path it cuts unterminated under Wine: only
  // the length it gives counts, and a cut path grows the buffer.
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    if (length < path.size() || path.size() >= 32768) return utf8(std::wstring_view(path.data(), length));
    path.resize(path.size() * 2);
  }
}

std::string baseName(const std::string& path) { return path.substr(path.find_last_of('\\') + 1); }

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    BOOL firstArgument, int runtimeType, PCWSTR userDataFolder, IUnknown* environmentOptions,
    IUnknown* handler) {
  // Microsoft's loader sets only the low byte of the first argument (a C++
  // bool, it seems); the rest of the register is whatever was there.
  record("CreateWebViewEnvironmentWithOptionsInternal first=" + std::to_string(firstArgument & 0xff) +
         " runtimeType=" + std::to_string(runtimeType) + " dataFolder=" + utf8(userDataFolder) +
         " options=" + (environmentOptions == nullptr ? "null" : "set") +
         " handlerFrom=" + baseName(moduleOf(*reinterpret_cast<void* const*>(handler))) +
         " module=" + moduleOf(reinterpret_cast<const void*>(&moduleOf)));
  return startEnvironment(handler);
}
