#include "notices.h"

#include <iostream>

#include "diagnostic_line.h"
#include "download_notices.h"

namespace cadrix {
namespace {

constexpr gint openFolder = 1;
constexpr gint stopWaitingResponse = 2;

// The user's file manager, through xdg-open as the fallback starts its
// browser: no shell, the folder as one argument. GLib reaps the child.
void openInFileManager(const char* folder) {
  const char* argv[] = {"xdg-open", folder, nullptr};
  GError* error = nullptr;
  if (!g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                     &error)) {
    std::cerr << diagnosticLine(std::string("无法打开文件夹 ") + folder + "：" + error->message) << std::flush;
    g_error_free(error);
  }
}

}  // namespace

Notices::Notices() : area_(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0)) {}

GtkWidget* Notices::add(GtkMessageType type, const std::string& text, bool closable) {
  GtkWidget* bar = gtk_info_bar_new();
  gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), type);
  gtk_info_bar_set_show_close_button(GTK_INFO_BAR(bar), closable);
  // Plain text, never markup: a file's name is the page's to choose.
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_label_set_selectable(GTK_LABEL(label), TRUE);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))), label);
  gtk_box_pack_start(GTK_BOX(area_), bar, FALSE, FALSE, 0);
  return bar;
}

void Notices::showSaved(const std::string& notice, const std::string& folder) {
  GtkWidget* bar = add(GTK_MESSAGE_INFO, notice, true);
  gtk_info_bar_add_button(GTK_INFO_BAR(bar), std::string(openFolderLabel).c_str(), openFolder);
  g_signal_connect_data(bar, "response", G_CALLBACK(responded), g_strdup(folder.c_str()),
                        [](gpointer data, GClosure*) { g_free(data); }, GConnectFlags(0));
  gtk_widget_show_all(bar);
}

void Notices::showUnsaved(const std::string& notice) {
  GtkWidget* bar = add(GTK_MESSAGE_ERROR, notice, true);
  g_signal_connect(bar, "response", G_CALLBACK(responded), nullptr);
  gtk_widget_show_all(bar);
}

void Notices::showWaiting(const std::string& notice) {
  hideWaiting();
  waiting_ = add(GTK_MESSAGE_INFO, notice, false);
  gtk_widget_show_all(waiting_);
}

void Notices::hideWaiting() {
  if (waiting_ == nullptr) return;
  gtk_widget_destroy(waiting_);
  waiting_ = nullptr;
}

void Notices::showSavingWhileClosing(std::function<void()> stopWaiting) {
  if (savingWhileClosing_ != nullptr) return;
  stopWaiting_ = std::move(stopWaiting);
  savingWhileClosing_ = add(GTK_MESSAGE_INFO, std::string(savingWhileClosingNotice), false);
  gtk_info_bar_add_button(GTK_INFO_BAR(savingWhileClosing_), std::string(stopWaitingLabel).c_str(),
                          stopWaitingResponse);
  g_signal_connect(savingWhileClosing_, "response", G_CALLBACK(respondedWhileClosing), this);
  gtk_widget_show_all(savingWhileClosing_);
}

void Notices::respondedWhileClosing(GtkInfoBar*, gint response, gpointer self) {
  // A copy: the callback may destroy the window and this notice with it.
  if (response == stopWaitingResponse) std::function<void()>(static_cast<Notices*>(self)->stopWaiting_)();
}

void Notices::hideSavingWhileClosing() {
  if (savingWhileClosing_ == nullptr) return;
  gtk_widget_destroy(savingWhileClosing_);
  savingWhileClosing_ = nullptr;
}

void Notices::responded(GtkInfoBar* bar, gint response, gpointer folder) {
  if (response == openFolder) {
    openInFileManager(static_cast<const char*>(folder));
    return;
  }
  gtk_widget_destroy(GTK_WIDGET(bar));
}

}  // namespace cadrix
