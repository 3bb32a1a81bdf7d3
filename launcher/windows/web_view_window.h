/*
 * Declares the object that owns the window, the browser view and the loader behind them. stage_
 * carries the outcome of the asynchronous creation from the callbacks to the waiting create(), and
 * view_ is the one view that create() lends out.
 */
#pragma once
// The window facility on Windows: one top-level window hosting a WebView2
// browser view, driven through the five operations of the seam.

#include <windows.h>
#include <wrl/client.h>

#include <optional>
#include <string_view>

#include "loader.h"
#include "webview2.h"
#include "window.h"

namespace cadrix {

// destroyed() resets webView and controller while the window still exists; window turns null last,
// at WM_NCDESTROY.
struct View {
  HWND window = nullptr;
  Microsoft::WRL::ComPtr<ICoreWebView2Controller> controller;
  Microsoft::WRL::ComPtr<ICoreWebView2> webView;
};

class WebViewWindow final : public WindowFacility {
 public:
  // Makes the calling thread a single-threaded COM apartment for good.
  explicit WebViewWindow(HINSTANCE instance);
  // The window and the creation callbacks hold this object's address, so it must neither be copied
  // nor moved.
  WebViewWindow(const WebViewWindow&) = delete;
  WebViewWindow& operator=(const WebViewWindow&) = delete;
  ~WebViewWindow() = default;

  ProbeResult probe() override;
  CreateResult create(const WindowSettings& settings) override;
  void load(View& view, std::string_view document) override;
  void run(View& view) override;
  void destroy(View& view) override;

 private:
  // Only making keeps pumpWhileMaking waiting.
  enum class Stage { making, ready, failed, closed };

  static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void activated(WPARAM state, LPARAM other);
  void destroyed();

  bool openWindow(const WindowSettings& settings);
  void pumpWhileMaking();
  void environmentCreated(HRESULT result, ICoreWebView2Environment* environment);
  void controllerCreated(HRESULT result, ICoreWebView2Controller* controller);
  bool turnOffBrowserExtras(ICoreWebView2* webView);
  void fail(std::string_view what, HRESULT result);
  void fillClientArea();
  void focusView();
  Loader& loader();

  HINSTANCE instance_;
  // Empty until loader() is first called.
  std::optional<Loader> loader_;
  Stage stage_ = Stage::making;
  bool debug_ = false;
  bool autoFocus_ = true;
  // Set when focus is wanted before there is a controller to take it.
  bool focusPending_ = false;
  View view_;
};

}  // namespace cadrix
