// Arguments are ignored, as on Windows.
#include "document.h"
#include "host_system.h"
#include "launch.h"
#include "web_kit_window.h"

int main() {
  cadrix::HostSystem system;
  cadrix::WebKitWindow window;
  return cadrix::launch(system, window, cadrix::document());
}
