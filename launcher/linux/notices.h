#pragma once
// The window's notice above the page, one GTK info bar at a time, the
// newest in the last one's place: a download saved (with a button that
// opens its folder), a download not saved, the word that a save waits for a
// download folder that does not answer, and the word that the window waits
// for a download before it closes, with a button for a user who will not
// wait (the engine may never finish one).

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>

namespace cadrix {

class Notices {
 public:
  Notices();
  Notices(const Notices&) = delete;
  Notices& operator=(const Notices&) = delete;
  ~Notices();

  // The area to pack above the page; it is empty, and takes no room, until
  // a notice comes.
  GtkWidget* area() const { return area_; }
  // Where keyboard focus goes back to when a notice that holds it goes:
  // the widget that last had it outside the notices in `window`.
  void keepFocusOf(GtkWindow* window);

  void showSaved(const std::string& notice, const std::string& folder);
  void showUnsaved(const std::string& notice);
  // Until hidden or replaced, as any other notice is.
  void showWaiting(const std::string& notice);
  void hideWaiting();
  // Replaces any other notice, and is replaced by none but a download not
  // saved, until hidden: the window closes once the downloads end.
  void showSavingWhileClosing(std::function<void()> stopWaiting);
  void hideSavingWhileClosing();

 private:
  GtkWidget* add(GtkMessageType type, const std::string& text, bool closable);
  void remove();
  static void responded(GtkInfoBar* bar, gint response, gpointer self);
  static void closeAsked(GtkInfoBar* bar, gpointer self);
  static void respondedWhileClosing(GtkInfoBar* bar, gint response, gpointer self);
  static void focusMoved(GtkWindow* window, GtkWidget* focus, gpointer self);
  static gboolean keyPressed(GtkWidget* window, GdkEventKey* key, gpointer self);
  static gboolean focusTravels(GtkWidget* window, GtkDirectionType direction, gpointer self);

  GtkWidget* area_;
  GtkWidget* current_ = nullptr;         // the one notice shown, if any
  GtkWidget* window_ = nullptr;          // weak: cleared when it goes
  GtkWidget* focusBefore_ = nullptr;     // weak too
  guint32 lastKeyTime_ = 0;              // of the last key the window was given
  std::optional<guint32> leftPageWith_;  // the Tab key's, once focus left the page with it
  bool waiting_ = false;                 // the one shown says a save waits for its folder
  bool savingWhileClosing_ = false;
  std::string folder_;  // the saved notice's folder, for its button
  std::function<void()> stopWaiting_;
};

}  // namespace cadrix
