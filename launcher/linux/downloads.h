#pragma once
// The page's downloads, saved where a user looks for them. The engine leaves
// a download's destination to the program: each is written in a save folder
// of its own inside the download folder and, once complete, moved out under
// its final name without replacing any file. Whatever the outcome, the
// owner hears of it; one that fails leaves nothing behind and is also
// reported in one line on standard error. Every call on the download folder
// runs off the window's thread, so a folder that does not answer holds only
// its saves, and the owner hears that they wait.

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
  // A save waits for a download folder that does not answer: the notice
  // that says so, or "" once none waits any more.
  std::function<void(const std::string& notice)> waiting;
  std::function<void()> settled;  // no download is left running
};

class Downloads {
 public:
  // Takes every download that starts in the context from now on. What runs
  // that died left in the download folder is finished or swept meanwhile,
  // each file saved then told as any other.
  Downloads(WebKitWebContext* context, DownloadEvents events);
  Downloads(const Downloads&) = delete;
  Downloads& operator=(const Downloads&) = delete;
  // Drops what is still running; its files go on a thread of their own.
  ~Downloads();

  bool running() const { return !transfers_.empty(); }

 private:
  struct Transfer {
    Downloads* owner = nullptr;
    GObjectPtr<WebKitDownload> download;
    std::string name;  // the page's name, made plain, once the engine knows it
    std::string folder;  // the download folder, where it is known to be
    std::shared_ptr<SaveFolder> saveFolder;
    bool failed = false;
    bool finished = false;  // the engine is done with it
    int aside = 0;  // calls on the download folder not yet back
    guint waitTimer = 0;
    bool waiting = false;  // the owner was told that it waits
  };

  static void started(WebKitWebContext* context, WebKitDownload* download, gpointer self);
  static gboolean decideDestination(WebKitDownload* download, const gchar* suggested, gpointer transfer);
  static void failed(WebKitDownload* download, GError* error, gpointer transfer);
  static void finished(WebKitDownload* download, gpointer transfer);
  static gboolean waitedLong(gpointer transfer);

  template <typename Result>
  void aside(Transfer& transfer, std::function<Result()> work, std::function<void(Transfer&, Result)> done);
  void stopWaiting(Transfer& transfer);
  void reportUnsaved(const Transfer& transfer, const std::string& reason);
  void settleIfDone(Transfer& transfer);
  void forget(Transfer& transfer);

  WebKitWebContext* context_;
  DownloadEvents events_;
  gulong startedHandler_ = 0;
  std::list<Transfer> transfers_;
  std::shared_ptr<int> alive_ = std::make_shared<int>();  // what comes back aside checks it is still there
};

}  // namespace cadrix
