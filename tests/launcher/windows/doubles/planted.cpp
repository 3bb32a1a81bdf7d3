// A DLL that must never be loaded: planted beside the launcher and in its
// working folder under a loader's name, it leaves a marker if it ever is.

#include <windows.h>

#include "record.h"

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) doubles::recordTo("CADRIX_PLANTED_MARKER", "loaded\n");
  return TRUE;
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
GetAvailableCoreWebView2BrowserVersionString(PCWSTR, LPWSTR* versionInfo) {
  *versionInfo = nullptr;
  return E_FAIL;
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
CreateCoreWebView2EnvironmentWithOptions(PCWSTR, PCWSTR, IUnknown*, IUnknown*) {
  return E_FAIL;
}
