#pragma once
// The window facility: a thin shell around the browser view, driven through
// five operations.

#include <string>
#include <string_view>

namespace cadrix {

struct WindowSettings {
  bool debug = false;      // false: context menus and developer tools off
  std::string dataFolder;  // the browser engine's user-data folder
  bool autoFocus = true;
  std::string title;
  int width = 0;  // outer size, frame and caption included
  int height = 0;
  bool centre = true;      // on the primary screen
  friend bool operator==(const WindowSettings&, const WindowSettings&) = default;
};

struct ProbeResult {
  std::string version;  // empty when the loader reports none
  bool failed = false;
};

// Opaque to the core; each facility defines it.
struct View;

enum class CreateOutcome {
  ready,        // the window is on screen with the view embedded and set up
  unavailable,  // the environment cannot be started: take the fallback
  failed,       // a failure reported while the view was set up, already noted
                // on standard error by the facility: exit status 1
  closed,       // the user closed the window before the view was ready: exit 0
};

struct CreateResult {
  CreateOutcome outcome = CreateOutcome::unavailable;
  View* view = nullptr;  // set only when ready; ready without it counts as unavailable
};

// The launcher calls probe once; create once, only after a probe found the
// runtime; then, for a ready view, load, run and destroy in that order, all on
// the calling thread. destroy comes exactly once, also when load or run throws.
class WindowFacility {
 public:
  virtual ProbeResult probe() = 0;
  virtual CreateResult create(const WindowSettings& settings) = 0;
  // The document is UTF-8 without NUL; the facility converts it at the call.
  virtual void load(View& view, std::string_view document) = 0;
  // The message loop; returns once the window has been closed.
  virtual void run(View& view) = 0;
  virtual void destroy(View& view) = 0;

 protected:
  ~WindowFacility() = default;
};

}  // namespace cadrix
