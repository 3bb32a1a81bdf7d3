#pragma once
// The window's notices above the page, one GTK info bar each: a download
// saved (with a button that opens its folder), a download not saved, and
// the word that a save waits for a download folder that does not answer,
// the word that the window waits for a download before it closes, with a
// button for a user who will not wait (the engine may never finish one).

#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace cadrix {

class Notices {
 public:
  Notices();
  Notices(const Notices&) = delete;
  Notices& operator=(const Notices&) = delete;

  // The area to pack above the page; it is empty, and takes no room, until
  // a notice comes.
  GtkWidget* area() const { return area_; }

  void showSaved(const std::string& notice, const std::string& folder);
  void showUnsaved(const std::string& notice);
  // One at a time: a later one takes the earlier one's place.
  void showWaiting(const std::string& notice);
  void hideWaiting();
  void showSavingWhileClosing(std::function<void()> stopWaiting);
  void hideSavingWhileClosing();

 private:
  GtkWidget* add(GtkMessageType type, const std::string& text, bool closable);
  static void responded(GtkInfoBar* bar, gint response, gpointer folder);
  static void respondedWhileClosing(GtkInfoBar* bar, gint response, gpointer self);

  GtkWidget* area_;
  GtkWidget* waiting_ = nullptr;
  GtkWidget* savingWhileClosing_ = nullptr;
  std::function<void()> stopWaiting_;
};

}  // namespace cadrix
