#include "web_kit_window.h"

#include <string>

#include "diagnostic.h"
#include "network_guard.h"

namespace cadrix {
namespace {

bool isSet(const char* name) {
  const char* value = g_getenv(name);
  return value != nullptr && *value != '\0';
}

gboolean refuseContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
  return TRUE;
}

bool isPageDownload(std::string_view uri) { return uri.starts_with("blob:"); }

}  // namespace

ProbeResult WebKitWindow::probe() {
  // No display named: the fallback, without a word from GTK.
  if (!isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY")) return {};
  g_set_prgname("cadrix");
  // GDK would load a GL driver to pick its visuals by, which the view, painting
  // without the engine's accelerated compositing, never uses. Only GDK reads
  // the variable, and only here: the engine's processes and the opener the
  // fallback starts do not inherit it.
  const bool glChosen = g_getenv("GDK_GL") != nullptr;
  if (!glChosen) g_setenv("GDK_GL", "disable", TRUE);
  const bool opened = gtk_init_check(nullptr, nullptr);
  if (!glChosen) g_unsetenv("GDK_GL");
  if (!opened) return {};
  return {"WebKitGTK " + std::to_string(webkit_get_major_version()) + "." +
              std::to_string(webkit_get_minor_version()) + "." + std::to_string(webkit_get_micro_version()),
          false};
}

CreateResult WebKitWindow::create(const WindowSettings& settings) {
  NetworkGuard guard = compileNetworkGuard();
  if (guard.filter == nullptr) {
    diagnose("the view's network guard could not be made: " + guard.failure);
    return {CreateOutcome::failed, nullptr};
  }

  context_.reset(webkit_web_context_new_ephemeral());
  // The page's process in bubblewrap, as the GTK 4 API always has it.
  webkit_web_context_set_sandbox_enabled(context_.get(), TRUE);
  webkit_web_context_set_cache_model(context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  notices_ = std::make_unique<Notices>();
  GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  webkit_user_content_manager_add_filter(content.get(), guard.filter);
  webkit_user_content_filter_unref(guard.filter);
  // Painted on the CPU: where GL is software (no GPU, a virtual machine,
  // Xvfb) the engine's compositing took seconds before the first paint and a
  // whole window's compositing for each changed line; the page needs no GPU.
  GObjectPtr<WebKitSettings> viewSettings(webkit_settings_new_with_settings(
      "enable-developer-extras", settings.debug ? TRUE : FALSE,
      "javascript-can-open-windows-automatically", FALSE, "hardware-acceleration-policy",
      WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, nullptr));
  refuseSpeculativeConnections(viewSettings.get());

  view_.webView = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(),
                                               "user-content-manager", content.get(), "settings",
                                               viewSettings.get(), nullptr));
  g_signal_connect(view_.webView, "decide-policy", G_CALLBACK(decidePolicy), &view_);
  if (!settings.debug) g_signal_connect(view_.webView, "context-menu", G_CALLBACK(refuseContextMenu), nullptr);

  view_.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(view_.window), settings.title.c_str());
  // The page's logo, as the package installs it into the icon theme.
  gtk_window_set_icon_name(GTK_WINDOW(view_.window), "cadrix");
  gtk_window_set_default_size(GTK_WINDOW(view_.window), settings.width, settings.height);
  if (settings.centre) gtk_window_set_position(GTK_WINDOW(view_.window), GTK_WIN_POS_CENTER);
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(column), notices_->area(), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), GTK_WIDGET(view_.webView), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(view_.window), column);
  g_signal_connect(view_.window, "delete-event", G_CALLBACK(closeAsked), this);
  g_signal_connect(view_.window, "destroy", G_CALLBACK(windowDestroyed), &view_);
  notices_->keepFocusOf(GTK_WINDOW(view_.window));
  gtk_widget_show_all(view_.window);
  // After the window is up: the download folder is looked at aside, and
  // only what runs that died left there waits for it.
  downloads_ = std::make_unique<Downloads>(
      context_.get(), DownloadEvents{[this](const std::string& notice, const std::string& folder) {
                                       downloadSaved(notice, folder);
                                     },
                                     [this](const std::string& notice) { downloadUnsaved(notice); },
                                     [this](const std::string& notice) { downloadWaiting(notice); },
                                     [this] { downloadsSettled(); }});
  // GTK hands focus back to this widget whenever the window is activated.
  if (settings.autoFocus) gtk_widget_grab_focus(GTK_WIDGET(view_.webView));
  return {CreateOutcome::ready, &view_};
}

void WebKitWindow::load(View& view, std::string_view document) {
  if (view.webView == nullptr) return;
  view.documentPending = true;
  // No base URI: the document is about:blank, so the page's origin is opaque.
  webkit_web_view_load_html(view.webView, std::string(document).c_str(), nullptr);
}

void WebKitWindow::run(View& view) {
  if (view.window != nullptr) gtk_main();
  // However the window went (destroyed under its client, say), the
  // downloads end first.
  while (downloads_ && downloads_->running()) g_main_context_iteration(nullptr, TRUE);
}

void WebKitWindow::destroy(View& view) {
  downloads_.reset();
  if (view.window != nullptr) gtk_widget_destroy(view.window);
}

gboolean WebKitWindow::decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer data) {
  auto& view = *static_cast<View*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const std::string_view uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (view.documentPending && uri == "about:blank") {
        view.documentPending = false;
        webkit_policy_decision_use(decision);
      } else if (isPageDownload(uri)) {
        // A link with a download name: the engine turns it into a download.
        webkit_policy_decision_use(decision);
      } else {
        // A link, a dropped file, a script's location: nothing replaces the page.
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      // An object URL without a download name would be shown in the page's place.
      if (webkit_response_policy_decision_is_main_frame_main_resource(WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

gboolean WebKitWindow::closeAsked(GtkWidget*, GdkEvent*, gpointer self) {
  auto& window = *static_cast<WebKitWindow*>(self);
  if (!window.downloads_ || !window.downloads_->running()) return FALSE;
  window.closing_ = true;
  // The user's own choice: what is still running is dropped, its files removed.
  window.notices_->showSavingWhileClosing([&window] {
    window.downloads_.reset();
    if (window.view_.window != nullptr) gtk_widget_destroy(window.view_.window);
  });
  return TRUE;
}

void WebKitWindow::downloadSaved(const std::string& notice, const std::string& folder) {
  if (view_.window != nullptr) notices_->showSaved(notice, folder);
}

void WebKitWindow::downloadUnsaved(const std::string& notice) {
  if (view_.window == nullptr) return;
  // The user asked to close, and is now told what went wrong instead.
  closing_ = false;
  notices_->hideSavingWhileClosing();
  notices_->showUnsaved(notice);
}

void WebKitWindow::downloadWaiting(const std::string& notice) {
  if (view_.window == nullptr) return;
  if (notice.empty()) {
    notices_->hideWaiting();
  } else {
    notices_->showWaiting(notice);
  }
}

void WebKitWindow::downloadsSettled() {
  if (closing_ && view_.window != nullptr) gtk_widget_destroy(view_.window);
}

void WebKitWindow::windowDestroyed(GtkWidget*, gpointer data) {
  auto& view = *static_cast<View*>(data);
  view.window = nullptr;
  view.webView = nullptr;
  if (gtk_main_level() > 0) gtk_main_quit();
}

}  // namespace cadrix
