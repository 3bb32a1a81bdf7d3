/*
 * Finds the installed runtime and either reports its version or loads its library and calls the
 * creation export. Both functions search afresh and share no state, so neither needs the other
 * called first. Failures found here come back as the HRESULT, without the handler being invoked.
 */
#include "built_in_loader.h"

#include <cstring>

#include "installed_runtime.h"

namespace cadrix {
namespace {

// The runtime's own creation export, which Microsoft's loader calls too.
using CreateWebViewEnvironmentWithOptionsInternal = HRESULT(STDAPICALLTYPE*)(
    BOOL checkRunningInstance, int runtimeType, PCWSTR userDataFolder,
    IUnknown* environmentOptions,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

constexpr int installedRuntime = 0;
constexpr HRESULT runtimeNotFound = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

}  // namespace

HRESULT STDAPICALLTYPE builtInBrowserVersion(PCWSTR browserExecutableFolder, LPWSTR* versionInfo) {
  // Only a null folder passes; even an empty string is refused, and then *versionInfo is left
  // untouched.
  if (versionInfo == nullptr || browserExecutableFolder != nullptr) return E_INVALIDARG;
  *versionInfo = nullptr;
  const auto runtime = findInstalledRuntime();
  if (!runtime) return runtimeNotFound;
  // Counts the terminator: a version of 7 characters takes (7 + 1) * 2 = 16 bytes. The caller
  // frees the copy with CoTaskMemFree.
  const size_t bytes = (runtime->version.size() + 1) * sizeof(wchar_t);
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (copy == nullptr) return E_OUTOFMEMORY;
  std::memcpy(copy, runtime->version.c_str(), bytes);
  *versionInfo = copy;
  return S_OK;
}

HRESULT STDAPICALLTYPE builtInCreateEnvironment(
    PCWSTR browserExecutableFolder, PCWSTR userDataFolder, IUnknown* environmentOptions,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  if (handler == nullptr || browserExecutableFolder != nullptr) return E_INVALIDARG;
  const auto runtime = findInstalledRuntime();
  if (!runtime) return runtimeNotFound;
  // Its own folder for its dependencies, the system folder for the rest.
  const HMODULE module =
      LoadLibraryExW(runtime->library.c_str(), nullptr,
                     LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) {
    const DWORD error = GetLastError();
    // HRESULT_FROM_WIN32(0) is S_OK, which would report success though nothing was loaded, hence
    // E_FAIL.
    return error != ERROR_SUCCESS ? HRESULT_FROM_WIN32(error) : E_FAIL;
  }
  // Never freed: the environment and everything made from it live in it.
  const auto create = reinterpret_cast<CreateWebViewEnvironmentWithOptionsInternal>(
      reinterpret_cast<void*>(GetProcAddress(module, "CreateWebViewEnvironmentWithOptionsInternal")));
  if (create == nullptr) return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
  // The created environment reaches the caller through the handler; this result tells only whether
  // the start succeeded.
  return create(TRUE, installedRuntime, userDataFolder, environmentOptions, handler);
}

}  // namespace cadrix
