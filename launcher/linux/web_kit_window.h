#pragma once
// The window facility on Linux: one GTK window holding a WebKitGTK view.
// GTK 3 (webkit2gtk-4.1) rather than GTK 4: GTK 4 gives a program no way to
// place its window, and this one opens centred.
//
// Set up as the Windows view is: no context menu and no developer tools
// unless the settings ask for debug; no navigation but to the document and
// to the page's own object URLs (its downloads); the engine's rule list
// refusing every outside load, and no speculative connections; the page's
// process in bubblewrap; the page painted on the CPU, without the engine's
// accelerated compositing (docs/performance.md); downloads saved by
// Downloads, each followed by a notice above the page. A window closed while a download is still being
// written stays until the download has been saved (then it closes) or has
// failed (then it shows why), unless the user chooses not to wait; the run
// ends only once no download is left running, however the window went. The settings' data
// folder is not used: the view keeps its data in memory only (an ephemeral
// context), so nothing of it is written anywhere. The window's size is its
// own area: a window manager draws its frame outside it.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string_view>

#include "downloads.h"
#include "glib_ptr.h"
#include "notices.h"
#include "window.h"

namespace cadrix {

struct View {
  GtkWidget* window = nullptr;  // null once the window is gone
  WebKitWebView* webView = nullptr;
  bool documentPending = false;  // load() was called, the engine has yet to ask
};

class WebKitWindow final : public WindowFacility {
 public:
  WebKitWindow() = default;
  WebKitWindow(const WebKitWindow&) = delete;
  WebKitWindow& operator=(const WebKitWindow&) = delete;
  ~WebKitWindow() = default;

  // Present when DISPLAY or WAYLAND_DISPLAY is set and GTK can open it.
  ProbeResult probe() override;
  CreateResult create(const WindowSettings& settings) override;
  void load(View& view, std::string_view document) override;
  void run(View& view) override;
  void destroy(View& view) override;

 private:
  static gboolean decidePolicy(WebKitWebView* webView, WebKitPolicyDecision* decision,
                               WebKitPolicyDecisionType type, gpointer view);
  static gboolean closeAsked(GtkWidget* window, GdkEvent* event, gpointer self);
  static void windowDestroyed(GtkWidget* window, gpointer view);
  void downloadSaved(const std::string& notice, const std::string& folder);
  void downloadUnsaved(const std::string& notice);
  void downloadWaiting(const std::string& notice);
  void downloadsSettled();

  GObjectPtr<WebKitWebContext> context_;
  std::unique_ptr<Notices> notices_;
  std::unique_ptr<Downloads> downloads_;
  bool closing_ = false;  // the user closed the window while a download ran
  View view_;
};

}  // namespace cadrix
