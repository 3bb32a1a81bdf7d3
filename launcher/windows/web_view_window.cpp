/*
 * Opens the window and turns WebView2's asynchronous start into a blocking create(). After asking
 * the loader for an environment, create() pumps messages until stage_ leaves making;
 * environmentCreated and then controllerCreated run inside that pump, and the second fills in
 * view_. From then on load() and run() use the view, while the window procedure keeps its size,
 * position and focus in step with the window. Closing the window releases the view and posts
 * WM_QUIT, which ends whichever pump is running.
 */
#include "web_view_window.h"

#include <objbase.h>

#include <algorithm>
#include <string>

#include "completion_handler.h"
#include "diagnostic.h"
#include "wide.h"
#include "window_placement.h"

namespace cadrix {
namespace {

using Microsoft::WRL::ComPtr;

constexpr wchar_t windowClassName[] = L"Cadrix";

bool registerWindowClass(HINSTANCE instance, WNDPROC procedure) {
  WNDCLASSEXW windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // A system colour may stand in for a brush handle if 1 is added, which keeps colour 0 apart from
  // a null brush.
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  windowClass.lpszClassName = windowClassName;
  // A class left from an earlier create() serves again, so finding it registered counts as
  // success.
  return RegisterClassExW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

WebViewWindow::WebViewWindow(HINSTANCE instance) : instance_(instance) {
  const HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // A constructor has no result to return, so a failure is only reported. S_FALSE, for a thread
  // that already is such an apartment, passes as success.
  if (FAILED(result)) diagnose("the main thread could not become a COM apartment", result);
}

Loader& WebViewWindow::loader() {
  // Chosen at the first call and then kept, so that probe() and create() use the same loader.
  if (!loader_) loader_ = systemOrBuiltInLoader();
  return *loader_;
}

ProbeResult WebViewWindow::probe() {
  LPWSTR version = nullptr;
  const HRESULT result = loader().browserVersion(nullptr, &version);
  ProbeResult probe;
  if (result == S_OK) {
    // HRESULT_CODE keeps the low 16 bits: 0x80070002 gives 2, which is ERROR_FILE_NOT_FOUND.
    if (version != nullptr) probe.version = narrow(version);
  } else if (HRESULT_CODE(result) != ERROR_FILE_NOT_FOUND) {
    // File-not-found is how current loaders say "no runtime"; anything else is a failure.
    probe.failed = true;
  }
  // The caller owns the string; CoTaskMemFree ignores a null pointer.
  CoTaskMemFree(version);
  return probe;
}

CreateResult WebViewWindow::create(const WindowSettings& settings) {
  debug_ = settings.debug;
  autoFocus_ = settings.autoFocus;
  if (!openWindow(settings)) return {CreateOutcome::unavailable, nullptr};

  // Set before the request, because environmentCreated ignores a result that arrives in any other
  // stage.
  stage_ = Stage::making;
  auto* handler = new EnvironmentCompletedHandler(
      [this](HRESULT result, ICoreWebView2Environment* environment) {
        environmentCreated(result, environment);
      });
  const HRESULT started = loader().createEnvironment(nullptr, widen(settings.dataFolder).c_str(),
                                                     nullptr, handler);
  // Drops only the reference held here: by COM's rules, a callee that keeps the handler has added
  // its own.
  handler->Release();
  // Refused at once: no view, and the empty window stays up during the fallback.
  if (started != S_OK) return {CreateOutcome::unavailable, nullptr};

  pumpWhileMaking();
  switch (stage_) {
    case Stage::ready:
      // The view is lent: it stays a member of this object.
      return {CreateOutcome::ready, &view_};
    case Stage::closed:
      return {CreateOutcome::closed, nullptr};
    case Stage::making:
    case Stage::failed:
      break;
  }
  return {CreateOutcome::failed, nullptr};
}

bool WebViewWindow::openWindow(const WindowSettings& settings) {
  if (!registerWindowClass(instance_, windowProcedure)) return false;
  int x = CW_USEDEFAULT;
  int y = CW_USEDEFAULT;
  if (settings.centre) {
    // Centred alone, a window taller than a small screen would start above
    // it, its title bar out of the user's reach.
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
    // The whole screen serves as the work area if the call below fails.
    RECT work{0, 0, screenWidth, screenHeight};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // The system makes an overlapped window no larger than its largest
    // tracking size (the screen and the frame): the size it will make is
    // the one to centre.
    const int width = std::min(settings.width, GetSystemMetrics(SM_CXMAXTRACK));
    const int height = std::min(settings.height, GetSystemMetrics(SM_CYMAXTRACK));
    const WindowOrigin origin =
        placeWindow(screenWidth, screenHeight, {work.left, work.top, work.right, work.bottom}, width, height);
    x = origin.x;
    y = origin.y;
  }
  // Passing `this` lets windowProcedure find the object at WM_NCCREATE, so view_.window is set and
  // messages are handled before this call returns.
  const HWND window = CreateWindowExW(
      0, windowClassName, widen(settings.title).c_str(), WS_OVERLAPPEDWINDOW, x, y, settings.width,
      settings.height, nullptr, nullptr, instance_, this);
  if (window == nullptr) return false;
  ShowWindow(window, SW_SHOW);
  UpdateWindow(window);
  SetFocus(window);
  return true;
}

// The creation callbacks arrive through this thread's message queue.
void WebViewWindow::pumpWhileMaking() {
  MSG message;
  while (stage_ == Stage::making) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) {
      // WM_QUIT, posted by destroyed(): the window was closed before the view was ready.
      stage_ = Stage::closed;
    } else if (got == -1) {
      fail("the message queue failed", HRESULT_FROM_WIN32(GetLastError()));
    } else {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
}

void WebViewWindow::environmentCreated(HRESULT result, ICoreWebView2Environment* environment) {
  // The result can arrive after a failure or after the window has gone, when there is no parent to
  // give a controller.
  if (stage_ != Stage::making || view_.window == nullptr) return;
  if (FAILED(result) || environment == nullptr)
    return fail("the browser environment could not be created", FAILED(result) ? result : E_POINTER);
  auto* handler = new ControllerCompletedHandler(
      [this](HRESULT completed, ICoreWebView2Controller* controller) {
        controllerCreated(completed, controller);
      });
  const HRESULT started = environment->CreateCoreWebView2Controller(view_.window, handler);
  handler->Release();
  if (FAILED(started)) fail("the browser view could not be started", started);
}

void WebViewWindow::controllerCreated(HRESULT result, ICoreWebView2Controller* controller) {
  if (stage_ != Stage::making) return;
  if (FAILED(result) || controller == nullptr)
    return fail("the browser view could not be created", FAILED(result) ? result : E_POINTER);
  // WM_QUIT is handed out only when no posted messages are left, so this callback can run after
  // the window has gone while stage_ is still making.
  if (view_.window == nullptr) {
    // Closed while the view was being made: nothing will show it.
    controller->Close();
    return;
  }
  ComPtr<ICoreWebView2> webView;
  const HRESULT got = controller->get_CoreWebView2(webView.GetAddressOf());
  if (FAILED(got) || webView == nullptr)
    return fail("the browser view has no web view", FAILED(got) ? got : E_POINTER);
  // On false, fail() has already set the stage that ends the pump.
  if (!turnOffBrowserExtras(webView.Get())) return;

  // Assigning to the ComPtr adds the reference that keeps the lent controller alive after this
  // callback.
  view_.controller = controller;
  view_.webView = webView;
  stage_ = Stage::ready;
  // Any WM_SIZE so far found no controller, so the view gets its first bounds here.
  fillClientArea();
  // Makes good an activation that came before there was a controller.
  if (focusPending_) focusView();
}

// Settings take effect at the next navigation, so before the document.
bool WebViewWindow::turnOffBrowserExtras(ICoreWebView2* webView) {
  ComPtr<ICoreWebView2Settings> settings;
  HRESULT result = webView->get_Settings(settings.GetAddressOf());
  if (FAILED(result) || settings == nullptr) {
    fail("the browser view's settings could not be read", FAILED(result) ? result : E_POINTER);
    return false;
  }
  // With debug_ set, the menus and tools stay on. In either mode, a setting that cannot be applied
  // fails the whole creation.
  result = settings->put_AreDefaultContextMenusEnabled(debug_ ? TRUE : FALSE);
  if (FAILED(result)) {
    fail("the browser's context menus could not be turned off", result);
    return false;
  }
  result = settings->put_AreDevToolsEnabled(debug_ ? TRUE : FALSE);
  if (FAILED(result)) {
    fail("the browser's developer tools could not be turned off", result);
    return false;
  }
  return true;
}

void WebViewWindow::fail(std::string_view what, HRESULT result) {
  diagnose(what, result);
  // Leaving making is what stops pumpWhileMaking; create() then answers failed.
  stage_ = Stage::failed;
}

// Call it after a create() that ended ready and before the window closes, as destroyed() resets
// webView.
void WebViewWindow::load(View& view, std::string_view document) {
  // NUL-terminated UTF-16, made at the call.
  const std::wstring text = widen(document);
  const HRESULT result = view.webView->NavigateToString(text.c_str());
  if (FAILED(result)) diagnose("the page could not be shown", result);
}

void WebViewWindow::run(View&) {
  MSG message;
  // GetMessageW returns 0 for WM_QUIT and -1 for an error; comparing with 0 ends the loop on both.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

void WebViewWindow::destroy(View& view) {
  // The window is normally gone by now, and then this does nothing.
  if (view.window != nullptr) PostMessageW(view.window, WM_CLOSE, 0, 0);
}

void WebViewWindow::fillClientArea() {
  if (view_.controller == nullptr || view_.window == nullptr) return;
  RECT client;
  // A client rectangle starts at 0,0, and the view's bounds are counted from that same corner of
  // the parent.
  if (GetClientRect(view_.window, &client)) view_.controller->put_Bounds(client);
}

void WebViewWindow::focusView() {
  if (view_.controller == nullptr) {
    // Showing the window can activate it before the controller exists; controllerCreated looks at
    // this flag later.
    focusPending_ = true;
    return;
  }
  focusPending_ = false;
  view_.controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

LRESULT CALLBACK WebViewWindow::windowProcedure(HWND window, UINT message, WPARAM wParam,
                                                LPARAM lParam) {
  auto* self = reinterpret_cast<WebViewWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == WM_NCCREATE) {
    self = static_cast<WebViewWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    self->view_.window = window;
  }
  // Some messages, such as WM_GETMINMAXINFO, come before WM_NCCREATE has stored the pointer.
  if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  return self->handleMessage(message, wParam, lParam);
}

LRESULT WebViewWindow::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  // Copied first: WM_NCDESTROY clears view_.window, yet the default handling below still needs the
  // handle.
  const HWND window = view_.window;
  switch (message) {
    case WM_SIZE:
      fillClientArea();
      return 0;
    case WM_MOVE:
    case WM_MOVING:
      if (view_.controller != nullptr) view_.controller->NotifyParentWindowPositionChanged();
      break;
    case WM_ACTIVATE:
      activated(wParam, lParam);
      return 0;
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      destroyed();
      return 0;
    case WM_NCDESTROY:
      // This is the window's last message. Clearing both links lets the creation callbacks see
      // that the window is gone.
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      view_.window = nullptr;
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

void WebViewWindow::activated(WPARAM state, LPARAM other) {
  // The default gives the window itself the focus; the view takes it after.
  DefWindowProcW(view_.window, WM_ACTIVATE, state, other);
  // The high word only tells whether the window is minimised, so the low word alone is compared.
  if (LOWORD(state) != WA_INACTIVE && autoFocus_) focusView();
}

void WebViewWindow::destroyed() {
  // The view's browser processes go with their parent window.
  if (view_.controller != nullptr) view_.controller->Close();
  view_.webView.Reset();
  view_.controller.Reset();
  // Ends run(), or pumpWhileMaking when the view is still being made.
  PostQuitMessage(0);
}

}  // namespace cadrix
