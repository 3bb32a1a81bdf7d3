// Arguments are ignored, as on Windows.
#include "document.h"
#include "host_system.h"
#include "host_window.h"
#include "launch.h"

int main() {
  cadrix::HostSystem system;
  cadrix::HostWindowFacility window;
  return cadrix::launch(system, window, cadrix::document());
}
