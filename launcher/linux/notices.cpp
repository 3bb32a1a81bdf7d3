#include "notices.h"

#include "diagnostic.h"
#include "words.h"

namespace cadrix {
namespace {

constexpr gint openFolder = 1;
constexpr gint stopWaitingResponse = 2;
constexpr const char* textClass = "cadrix-notice-text";

// The user's file manager, through xdg-open as the fallback starts its
// browser: no shell, the folder as one argument. GLib reaps the child.
void openInFileManager(const char* folder) {
  const char* argv[] = {"xdg-open", folder, nullptr};
  GError* error = nullptr;
  if (!g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                     &error)) {
    diagnose(cannotOpenFolder(folder, error->message));
    g_error_free(error);
  }
}

// Adwaita draws a bar's selected text white on a shade of the bar's own
// colour, which on some bars is light grey (about 1.4 : 1): dark on white
// reads in every state, focused or not.
void styleNoticeText() {
  static bool styled = false;
  if (styled) return;
  styled = true;
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider,
                                  "label.cadrix-notice-text selection,"
                                  "label.cadrix-notice-text selection:backdrop"
                                  " { background-color: #ffffff; color: #1c1c1c; }",
                                  -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(provider),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
}

// GTK's own close button has an icon and no name, so a screen reader says
// nothing of it: this one is named for assistive technology and hover alike.
void addCloseButton(GtkInfoBar* bar) {
  GtkWidget* button = gtk_button_new_from_icon_name("window-close-symbolic", GTK_ICON_SIZE_BUTTON);
  gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
  const std::string name(closeLabel);
  gtk_widget_set_tooltip_text(button, name.c_str());
  atk_object_set_name(gtk_widget_get_accessible(button), name.c_str());
  gtk_info_bar_add_action_widget(bar, button, GTK_RESPONSE_CLOSE);
}

bool holds(GtkWidget* ancestor, GtkWidget* widget) {
  return widget != nullptr && (widget == ancestor || gtk_widget_is_ancestor(widget, ancestor));
}

void clearWhenGone(GtkWidget* widget, GtkWidget** pointer) {
  *pointer = widget;
  if (widget != nullptr) g_object_add_weak_pointer(G_OBJECT(widget), reinterpret_cast<gpointer*>(pointer));
}

void stopClearing(GtkWidget** pointer) {
  if (*pointer != nullptr) g_object_remove_weak_pointer(G_OBJECT(*pointer), reinterpret_cast<gpointer*>(pointer));
  *pointer = nullptr;
}

}  // namespace

Notices::Notices() : area_(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0)) {}

Notices::~Notices() {
  if (window_ != nullptr) g_signal_handlers_disconnect_by_data(window_, this);
  stopClearing(&window_);
  stopClearing(&focusBefore_);
}

void Notices::keepFocusOf(GtkWindow* window) {
  clearWhenGone(GTK_WIDGET(window), &window_);
  g_signal_connect(window, "set-focus", G_CALLBACK(focusMoved), this);
  g_signal_connect(window, "key-press-event", G_CALLBACK(keyPressed), this);
  g_signal_connect(window, "focus", G_CALLBACK(focusTravels), this);
}

gboolean Notices::keyPressed(GtkWidget*, GdkEventKey* key, gpointer self) {
  static_cast<Notices*>(self)->lastKeyTime_ = key->time;
  return FALSE;
}

// WebKit answers a Tab key that leaves the page twice, in either order:
// it hands focus to the window itself, with no event, and it gives the key
// back as unhandled, which GTK takes for a move of its own. The first move
// out of the page goes ahead; the second, once focus is in a notice, is
// dropped, so that the notice's first button is not skipped.
gboolean Notices::focusTravels(GtkWidget* window, GtkDirectionType direction, gpointer self) {
  auto& notices = *static_cast<Notices*>(self);
  if (direction != GTK_DIR_TAB_FORWARD && direction != GTK_DIR_TAB_BACKWARD) return FALSE;
  GdkEvent* event = gtk_get_current_event();
  const bool fromKey = event != nullptr && event->type == GDK_KEY_PRESS;
  const guint32 time = fromKey ? event->key.time : notices.lastKeyTime_;
  if (event != nullptr) gdk_event_free(event);
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window));
  if (focus != nullptr && focus == notices.focusBefore_) {
    notices.leftPageWith_ = time;
    return FALSE;
  }
  const bool again = notices.leftPageWith_ && (!fromKey || *notices.leftPageWith_ == time) &&
                     holds(notices.area_, focus);
  if (again) notices.leftPageWith_.reset();
  return again ? TRUE : FALSE;
}

void Notices::focusMoved(GtkWindow*, GtkWidget* focus, gpointer self) {
  auto& notices = *static_cast<Notices*>(self);
  if (focus == nullptr || holds(notices.area_, focus)) return;
  if (focus == notices.focusBefore_) return;
  stopClearing(&notices.focusBefore_);
  clearWhenGone(focus, &notices.focusBefore_);
}

GtkWidget* Notices::add(GtkMessageType type, const std::string& text, bool closable) {
  remove();
  styleNoticeText();
  GtkWidget* bar = gtk_info_bar_new();
  gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), type);
  // Plain text, never markup: a file's name is the page's to choose.
  // Selectable, so that a name can be copied, but no stop of the Tab key:
  // only the buttons are.
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_label_set_selectable(GTK_LABEL(label), TRUE);
  gtk_widget_set_can_focus(label, FALSE);
  gtk_style_context_add_class(gtk_widget_get_style_context(label), textClass);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))), label);
  if (closable) {
    addCloseButton(GTK_INFO_BAR(bar));
    // Escape, which GTK's own close button would answer.
    g_signal_connect(bar, "close", G_CALLBACK(closeAsked), this);
  }
  gtk_box_pack_start(GTK_BOX(area_), bar, FALSE, FALSE, 0);
  current_ = bar;
  return bar;
}

void Notices::remove() {
  if (current_ == nullptr) return;
  // Back where it was before the notice took it, before the notice goes:
  // destroyed with focus in it, GTK would pass focus along the way out, and
  // the page would lose its place in the Tab order. The page keeps its own
  // focused element, unless the Tab key took focus out of it (WebKit lets
  // the element go then, and the next Tab starts in the page again).
  if (window_ != nullptr && focusBefore_ != nullptr && holds(current_, gtk_window_get_focus(GTK_WINDOW(window_)))) {
    gtk_widget_grab_focus(focusBefore_);
  }
  gtk_widget_destroy(current_);
  current_ = nullptr;
  waiting_ = false;
  savingWhileClosing_ = false;
}

void Notices::showSaved(const std::string& notice, const std::string& folder) {
  // Closing: the window goes once the downloads end, and the user's way out
  // stays in view until then.
  if (savingWhileClosing_) return;
  folder_ = folder;
  GtkWidget* bar = add(GTK_MESSAGE_INFO, notice, true);
  GtkWidget* button = gtk_info_bar_add_button(GTK_INFO_BAR(bar), std::string(openFolderLabel).c_str(), openFolder);
  // Left of the close button, and before it in the Tab order.
  gtk_box_reorder_child(GTK_BOX(gtk_info_bar_get_action_area(GTK_INFO_BAR(bar))), button, 0);
  g_signal_connect(bar, "response", G_CALLBACK(responded), this);
  gtk_widget_show_all(bar);
}

void Notices::showUnsaved(const std::string& notice) {
  GtkWidget* bar = add(GTK_MESSAGE_ERROR, notice, true);
  g_signal_connect(bar, "response", G_CALLBACK(responded), this);
  gtk_widget_show_all(bar);
}

void Notices::showWaiting(const std::string& notice) {
  if (savingWhileClosing_) return;
  GtkWidget* bar = add(GTK_MESSAGE_INFO, notice, false);
  waiting_ = true;
  gtk_widget_show_all(bar);
}

void Notices::hideWaiting() {
  if (waiting_) remove();
}

void Notices::showSavingWhileClosing(std::function<void()> stopWaiting) {
  if (savingWhileClosing_) return;
  stopWaiting_ = std::move(stopWaiting);
  GtkWidget* bar = add(GTK_MESSAGE_INFO, std::string(savingWhileClosingNotice), false);
  savingWhileClosing_ = true;
  gtk_info_bar_add_button(GTK_INFO_BAR(bar), std::string(stopWaitingLabel).c_str(), stopWaitingResponse);
  g_signal_connect(bar, "response", G_CALLBACK(respondedWhileClosing), this);
  gtk_widget_show_all(bar);
}

void Notices::respondedWhileClosing(GtkInfoBar*, gint response, gpointer self) {
  // A copy: the callback may destroy the window and this notice with it.
  if (response == stopWaitingResponse) std::function<void()>(static_cast<Notices*>(self)->stopWaiting_)();
}

void Notices::hideSavingWhileClosing() {
  if (savingWhileClosing_) remove();
}

void Notices::closeAsked(GtkInfoBar* bar, gpointer self) {
  // GTK's own answer would look for its close button in the bar now gone.
  g_signal_stop_emission_by_name(bar, "close");
  static_cast<Notices*>(self)->remove();
}

void Notices::responded(GtkInfoBar*, gint response, gpointer self) {
  auto& notices = *static_cast<Notices*>(self);
  if (response == openFolder) {
    openInFileManager(notices.folder_.c_str());
    return;
  }
  if (response == GTK_RESPONSE_CLOSE) notices.remove();
}

}  // namespace cadrix
