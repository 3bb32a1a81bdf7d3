#pragma once
// The few WebView2 interfaces this program calls, declared for it alone.
// With g++ a struct of pure virtual functions, single inheritance from
// IUnknown and no data has COM layout: slots in declaration order. Slots the
// program never calls stay, without their real parameters, so that the later
// ones land in the right place.

#include <windows.h>
#include <unknwn.h>

namespace cadrix {

struct ICoreWebView2Settings;
struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;

inline constexpr IID IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler = {
    0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
inline constexpr IID IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler = {
    0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};

enum COREWEBVIEW2_MOVE_FOCUS_REASON : int {
  COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC = 0,
  COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT = 1,
  COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS = 2,
};

struct ICoreWebView2Settings : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_IsScriptEnabled() = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsScriptEnabled() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled() = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreDefaultScriptDialogsEnabled() = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled() = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled() = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled() = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL enabled) = 0;
};

struct ICoreWebView2 : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Source() = 0;
  virtual HRESULT STDMETHODCALLTYPE Navigate() = 0;
  // At most 2 MB; the page's origin becomes about:blank.
  virtual HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) = 0;
};

struct ICoreWebView2Controller : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_IsVisible() = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsVisible() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Bounds() = 0;
  // By value: g++ passes the address of a copy, as the x64 convention asks.
  virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ZoomFactor() = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ZoomFactor() = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged() = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor() = 0;
  virtual HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_MoveFocusRequested() = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested() = 0;
  virtual HRESULT STDMETHODCALLTYPE add_GotFocus() = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_GotFocus() = 0;
  virtual HRESULT STDMETHODCALLTYPE add_LostFocus() = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_LostFocus() = 0;
  virtual HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed() = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ParentWindow() = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ParentWindow() = 0;
  virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** webView) = 0;
};

struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : IUnknown {
  // The controller is lent for the call: AddRef it to keep it.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, ICoreWebView2Controller* result) = 0;
};

struct ICoreWebView2Environment : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parentWindow, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateWebResourceResponse() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_BrowserVersionString() = 0;
  virtual HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable() = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable() = 0;
};

struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
  // The environment is lent for the call: AddRef it to keep it.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, ICoreWebView2Environment* result) = 0;
};

// The loader's two exports (plain C, undecorated on x64).
using GetAvailableBrowserVersionString = HRESULT(STDAPICALLTYPE*)(PCWSTR browserExecutableFolder,
                                                                  LPWSTR* versionInfo);
using CreateEnvironmentWithOptions = HRESULT(STDAPICALLTYPE*)(
    PCWSTR browserExecutableFolder, PCWSTR userDataFolder, IUnknown* environmentOptions,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

}  // namespace cadrix
