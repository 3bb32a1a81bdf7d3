// Arguments are ignored, as on Windows.
#include "document.h"
#include "linux_system.h"
#include "launch.h"
#include "web_kit_window.h"

int main() {
  cadrix::LinuxSystem system;
  cadrix::WebKitWindow window;
  return cadrix::launch(system, window, cadrix::document());
}
