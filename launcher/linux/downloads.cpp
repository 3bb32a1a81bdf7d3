#include "downloads.h"

#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "aside.h"
#include "diagnostic.h"
#include "download_names.h"
#include "words.h"

namespace cadrix {
namespace {

// How long a call on the download folder may take before the owner hears
// that the save waits: longer than a disk that spins up takes.
constexpr guint waitBeforeSaying = 3000;  // ms

bool isFolder(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// GLib reads xdg-user-dirs' user-dirs.dirs, as GTK's own file chooser does:
// no child process, no shell and no parser of our own. It looks at the
// folders, so it runs aside.
std::string chosenFolder() {
  const char* configured = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  return downloadFolder(configured != nullptr ? std::optional<std::string>(configured) : std::nullopt,
                        g_get_home_dir(), isFolder);
}

// The folder a notice names before the download folder has been looked at.
std::string configuredFolder() {
  const char* configured = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  return configured != nullptr ? configured : g_get_home_dir();
}

// The folder as a user reads it: valid UTF-8, on one line.
std::string shownFolder(const std::string& folder) {
  gchar* shown = g_filename_display_name(folder.c_str());
  std::string text(shown);
  g_free(shown);
  std::replace_if(text.begin(), text.end(), [](char byte) { return byte == '\n' || byte == '\r'; }, ' ');
  return text;
}

// The most the download holds, as far as the engine knows.
std::uint64_t expectedBytes(WebKitDownload* download) {
  WebKitURIResponse* response = webkit_download_get_response(download);
  const std::uint64_t announced = response != nullptr ? webkit_uri_response_get_content_length(response) : 0;
  return std::max<std::uint64_t>(announced, webkit_download_get_received_data_length(download));
}

// Removes a save folder no one waits for, aside: its folder may not answer.
void dropAside(std::shared_ptr<SaveFolder> saveFolder) {
  if (!saveFolder) return;
  runAside<bool>([saveFolder = std::move(saveFolder)]() mutable {
    saveFolder.reset();
    return true;
  }, [](bool) {});
}

struct Swept {
  std::string folder;
  std::vector<std::string> saved;
};

struct Prepared {
  std::string folder;
  std::shared_ptr<SaveFolder> saveFolder;
  std::string enginePath;
  std::string refusal;
};

struct Outcome {
  std::string folder;  // where the download folder is now
  std::string name;  // the name the file took, or ""
  std::string reason;  // why not
};

}  // namespace

Downloads::Downloads(WebKitWebContext* context, DownloadEvents events) : context_(context), events_(std::move(events)) {
  startedHandler_ = g_signal_connect(context_, "download-started", G_CALLBACK(started), this);
  std::weak_ptr<int> alive = alive_;
  runAside<Swept>([] {
    Swept swept{chosenFolder(), {}};
    swept.saved = sweepAbandonedSaveFolders(swept.folder);
    return swept;
  }, [this, alive](Swept swept) {
    if (alive.expired() || !events_.saved) return;
    for (const std::string& name : swept.saved) events_.saved(savedNotice(name, shownFolder(swept.folder)), swept.folder);
  });
}

// Not cancelled: the engine crashes cancelling a download whose network
// process died, the very one a user stops waiting for. The save folders go
// with their files, and the process ends next, and with it the path the
// engine writes through.
Downloads::~Downloads() {
  g_signal_handler_disconnect(context_, startedHandler_);
  for (Transfer& transfer : transfers_) {
    g_signal_handlers_disconnect_by_data(transfer.download.get(), &transfer);
    if (transfer.waitTimer != 0) g_source_remove(transfer.waitTimer);
    dropAside(std::move(transfer.saveFolder));
  }
}

template <typename Result>
void Downloads::aside(Transfer& transfer, std::function<Result()> work, std::function<void(Transfer&, Result)> done) {
  ++transfer.aside;
  if (transfer.waitTimer == 0 && !transfer.waiting) transfer.waitTimer = g_timeout_add(waitBeforeSaying, waitedLong, &transfer);
  std::weak_ptr<int> alive = alive_;
  runAside<Result>(std::move(work), [alive, &transfer, done = std::move(done)](Result result) {
    if (alive.expired()) return;
    Downloads& owner = *transfer.owner;
    if (transfer.aside == 1) owner.stopWaiting(transfer);
    done(transfer, std::move(result));
    // Counted down only now: what `done` sets off may finish the transfer.
    if (--transfer.aside == 0) owner.settleIfDone(transfer);
  });
}

gboolean Downloads::waitedLong(gpointer data) {
  auto& transfer = *static_cast<Transfer*>(data);
  transfer.waitTimer = 0;
  transfer.waiting = true;
  if (transfer.owner->events_.waiting) transfer.owner->events_.waiting(waitingNotice(transfer.name));
  return G_SOURCE_REMOVE;
}

void Downloads::stopWaiting(Transfer& transfer) {
  if (transfer.waitTimer != 0) g_source_remove(transfer.waitTimer);
  transfer.waitTimer = 0;
  if (!transfer.waiting) return;
  transfer.waiting = false;
  const bool anyWaits = std::any_of(transfers_.begin(), transfers_.end(), [](const Transfer& each) { return each.waiting; });
  if (!anyWaits && events_.waiting) events_.waiting("");
}

void Downloads::started(WebKitWebContext*, WebKitDownload* download, gpointer self) {
  auto* owner = static_cast<Downloads*>(self);
  Transfer& transfer = owner->transfers_.emplace_back();
  transfer.owner = owner;
  transfer.download.reset(WEBKIT_DOWNLOAD(g_object_ref(download)));
  transfer.name = plainFileName("");
  transfer.folder = configuredFolder();
  g_signal_connect(download, "decide-destination", G_CALLBACK(decideDestination), &transfer);
  g_signal_connect(download, "failed", G_CALLBACK(failed), &transfer);
  g_signal_connect(download, "finished", G_CALLBACK(finished), &transfer);
}

// Answered later, once the save folder is made aside: the engine waits.
gboolean Downloads::decideDestination(WebKitDownload*, const gchar* suggested, gpointer data) {
  auto& transfer = *static_cast<Transfer*>(data);
  transfer.name = plainFileName(suggested != nullptr ? suggested : "");
  // Made here rather than by the engine, whose failure to make its file
  // reads only "cancelled": this way an unwritable folder is reported for
  // what it is.
  transfer.owner->aside<Prepared>(transfer, [name = transfer.name] {
    Prepared prepared{chosenFolder(), nullptr, {}, {}};
    auto saveFolder = std::make_shared<SaveFolder>(prepared.folder, name, prepared.refusal);
    if (saveFolder->valid()) {
      prepared.enginePath = saveFolder->enginePath();
      prepared.saveFolder = std::move(saveFolder);
    }
    return prepared;
  }, [](Transfer& ready, Prepared prepared) {
    ready.folder = prepared.folder;
    if (ready.failed) {
      dropAside(std::move(prepared.saveFolder));
    } else if (!prepared.saveFolder) {
      ready.failed = true;
      ready.owner->reportUnsaved(ready, prepared.refusal);
      webkit_download_cancel(ready.download.get());
    } else {
      // Nothing is at that path, the folder being new, but the file made for the engine.
      webkit_download_set_allow_overwrite(ready.download.get(), prepared.saveFolder->fileMade());
      ready.saveFolder = std::move(prepared.saveFolder);
      webkit_download_set_destination(ready.download.get(), prepared.enginePath.c_str());
    }
  });
  return TRUE;
}

void Downloads::failed(WebKitDownload* download, GError* error, gpointer data) {
  auto& transfer = *static_cast<Transfer*>(data);
  if (transfer.failed) return;  // already reported
  transfer.failed = true;
  // A write that fails half-way (a full disk) reaches us only as "cancelled".
  const bool cancelled = g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED);
  transfer.owner->aside<Outcome>(transfer, [saveFolder = std::move(transfer.saveFolder), cancelled,
                                            message = std::string(error->message), bytes = expectedBytes(download)]() mutable {
    Outcome outcome{saveFolder ? saveFolder->downloadFolderNow() : "", "", message};
    if (cancelled) outcome.reason = saveFolder && !saveFolder->hasRoomFor(bytes) ? diskFull : incompleteWrite;
    saveFolder.reset();
    return outcome;
  }, [](Transfer& gone, Outcome outcome) {
    if (!outcome.folder.empty()) gone.folder = outcome.folder;
    gone.owner->reportUnsaved(gone, outcome.reason);
  });
}

// Comes after failed too, when the download went wrong.
void Downloads::finished(WebKitDownload*, gpointer data) {
  auto& transfer = *static_cast<Transfer*>(data);
  transfer.finished = true;
  if (!transfer.failed) {
    transfer.owner->aside<Outcome>(transfer, [saveFolder = std::move(transfer.saveFolder)]() mutable {
      Outcome outcome;
      if (!saveFolder) {
        outcome.reason = incompleteWrite;
        return outcome;
      }
      outcome.name = saveFolder->publish(outcome.reason);
      outcome.folder = saveFolder->downloadFolderNow();
      saveFolder.reset();
      return outcome;
    }, [](Transfer& done, Outcome outcome) {
      // Where the file is: the user may have renamed the folder meanwhile.
      if (!outcome.folder.empty()) done.folder = outcome.folder;
      Downloads& owner = *done.owner;
      if (outcome.name.empty()) {
        owner.reportUnsaved(done, outcome.reason);
      } else if (owner.events_.saved) {
        owner.events_.saved(savedNotice(outcome.name, shownFolder(done.folder)), done.folder);
      }
    });
  }
  transfer.owner->settleIfDone(transfer);
}

void Downloads::reportUnsaved(const Transfer& transfer, const std::string& reason) {
  const std::string notice = unsavedNotice(transfer.name, shownFolder(transfer.folder), reason);
  diagnose(notice);
  if (events_.unsaved) events_.unsaved(notice);
}

void Downloads::settleIfDone(Transfer& transfer) {
  if (transfer.finished && transfer.aside == 0) forget(transfer);
}

void Downloads::forget(Transfer& transfer) {
  g_signal_handlers_disconnect_by_data(transfer.download.get(), &transfer);
  transfers_.remove_if([&](const Transfer& each) { return &each == &transfer; });
  if (transfers_.empty() && events_.settled) events_.settled();
}

}  // namespace cadrix
