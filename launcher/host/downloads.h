#pragma once
// The page's downloads, saved where a user looks for them. The engine leaves
// a download's destination to the program: each is written in a save folder
// of its own inside the download folder and, once complete, moved out under
// its final name without replacing any file. Whatever the outcome, the
// owner hears of it; one that fails leaves nothing behind and is also
// reported in one line on standard error.

#include <webkit2/webkit2.h>

#include <functional>
#include <list>
#include <memory>
#include <string>

#include "glib_ptr.h"
#include "save_folder.h"

namespace cadrix {

struct DownloadEvents {
  // The notice, and the folder the file is in.
  std::function<void(const std::string& notice, const std::string& folder)> saved;
  std::function<void(const std::string& notice)> unsaved;
  std::function<void()> settled;  // no download is left running
};

class Downloads {
 public:
  // Takes every download that starts in the context from now on, after
  // sweeping what runs that died left in the download folder.
  Downloads(WebKitWebContext* context, DownloadEvents events);
  Downloads(const Downloads&) = delete;
  Downloads& operator=(const Downloads&) = delete;
  // Drops what is still running and removes its files.
  ~Downloads();

  bool running() const { return !transfers_.empty(); }

 private:
  struct Transfer {
    Downloads* owner = nullptr;
    GObjectPtr<WebKitDownload> download;
    std::string name;  // the page's name, made plain, once the engine knows it
    std::string folder;
    std::unique_ptr<SaveFolder> saveFolder;
    bool failed = false;
  };

  static void started(WebKitWebContext* context, WebKitDownload* download, gpointer self);
  static gboolean decideDestination(WebKitDownload* download, const gchar* suggested, gpointer transfer);
  static void failed(WebKitDownload* download, GError* error, gpointer transfer);
  static void finished(WebKitDownload* download, gpointer transfer);

  void reportUnsaved(const Transfer& transfer, const std::string& reason);
  void publish(Transfer& transfer);
  void forget(Transfer& transfer);

  WebKitWebContext* context_;
  DownloadEvents events_;
  gulong startedHandler_ = 0;
  std::list<Transfer> transfers_;
};

}  // namespace cadrix
