#include <windows.h>

#include "document.h"
#include "launch.h"
#include "web_view_window.h"
#include "win32_system.h"

// Arguments are ignored: the launcher reads no command line.
int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  // Before anything loads a library: the window facility's COM set-up loads
  // system DLLs of its own. launch() restricts the search again, in its order.
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  cadrix::WebViewWindow window(instance);
  cadrix::Win32System system;
  return cadrix::launch(system, window, cadrix::document());
}
