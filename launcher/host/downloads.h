#pragma once
// The page's downloads, saved where a user looks for them. The engine leaves
// a download's destination to the program: each is written to a hidden part
// file in the download folder and, once complete, given its final name
// without replacing any file; one that fails leaves nothing behind and is
// reported in one line on standard error.

#include <webkit2/webkit2.h>

#include <list>
#include <string>

#include "glib_ptr.h"

namespace cadrix {

class Downloads {
 public:
  // Takes every download that starts in the context from now on.
  explicit Downloads(WebKitWebContext* context);
  Downloads(const Downloads&) = delete;
  Downloads& operator=(const Downloads&) = delete;
  // Cancels what is still running and removes its part files.
  ~Downloads();

 private:
  struct Transfer {
    Downloads* owner = nullptr;
    GObjectPtr<WebKitDownload> download;
    std::string name;  // the page's name, made plain, once the engine knows it
    std::string folder;
    std::string partFile;
    bool failed = false;
  };

  static void started(WebKitWebContext* context, WebKitDownload* download, gpointer self);
  static gboolean decideDestination(WebKitDownload* download, const gchar* suggested, gpointer transfer);
  static void failed(WebKitDownload* download, GError* error, gpointer transfer);
  static void finished(WebKitDownload* download, gpointer transfer);

  void publish(Transfer& transfer);
  void forget(Transfer& transfer);

  WebKitWebContext* context_;
  gulong startedHandler_ = 0;
  std::list<Transfer> transfers_;
};

}  // namespace cadrix
