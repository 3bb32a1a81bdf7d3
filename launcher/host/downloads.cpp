#include "downloads.h"

#include <sys/stat.h>

#include <algorithm>
#include <iostream>

#include "diagnostic_line.h"
#include "download_names.h"
#include "download_notices.h"

namespace cadrix {
namespace {

bool isFolder(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// GLib reads xdg-user-dirs' user-dirs.dirs, as GTK's own file chooser does:
// no child process, no shell and no parser of our own.
std::string chosenFolder() {
  const char* configured = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  return downloadFolder(configured != nullptr ? std::optional<std::string>(configured) : std::nullopt,
                        g_get_home_dir(), isFolder);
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

}  // namespace

Downloads::Downloads(WebKitWebContext* context, DownloadEvents events) : context_(context), events_(std::move(events)) {
  sweepAbandonedSaveFolders(chosenFolder());
  startedHandler_ = g_signal_connect(context_, "download-started", G_CALLBACK(started), this);
}

// Not cancelled: the engine crashes cancelling a download whose network
// process died, the very one a user stops waiting for. The save folders go
// with their files, and the process ends next, and with it the path the
// engine writes through.
Downloads::~Downloads() {
  g_signal_handler_disconnect(context_, startedHandler_);
  for (Transfer& transfer : transfers_) g_signal_handlers_disconnect_by_data(transfer.download.get(), &transfer);
}

void Downloads::started(WebKitWebContext*, WebKitDownload* download, gpointer self) {
  auto* owner = static_cast<Downloads*>(self);
  Transfer& transfer = owner->transfers_.emplace_back();
  transfer.owner = owner;
  transfer.download.reset(WEBKIT_DOWNLOAD(g_object_ref(download)));
  transfer.name = plainFileName("");
  transfer.folder = chosenFolder();
  g_signal_connect(download, "decide-destination", G_CALLBACK(decideDestination), &transfer);
  g_signal_connect(download, "failed", G_CALLBACK(failed), &transfer);
  g_signal_connect(download, "finished", G_CALLBACK(finished), &transfer);
}

gboolean Downloads::decideDestination(WebKitDownload* download, const gchar* suggested, gpointer data) {
  auto& transfer = *static_cast<Transfer*>(data);
  transfer.name = plainFileName(suggested != nullptr ? suggested : "");
  // Made here rather than by the engine, whose failure to make its file
  // reads only "cancelled": this way an unwritable folder is reported for
  // what it is.
  std::string refusal;
  transfer.saveFolder = std::make_unique<SaveFolder>(transfer.folder, refusal);
  if (!transfer.saveFolder->valid()) {
    transfer.failed = true;
    transfer.owner->reportUnsaved(transfer, refusal);
    webkit_download_cancel(download);
    return TRUE;
  }
  // Nothing is at that path: the folder is new and no one else may write to it.
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, transfer.saveFolder->enginePath().c_str());
  return TRUE;
}

void Downloads::failed(WebKitDownload* download, GError* error, gpointer data) {
  auto& transfer = *static_cast<Transfer*>(data);
  if (transfer.failed) return;  // already reported
  transfer.failed = true;
  std::string reason = error->message;
  // A write that fails half-way (a full disk) reaches us only as "cancelled".
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) {
    const bool full = transfer.saveFolder && !transfer.saveFolder->hasRoomFor(expectedBytes(download));
    reason = std::string(full ? diskFull : incompleteWrite);
  }
  transfer.saveFolder.reset();
  transfer.owner->reportUnsaved(transfer, reason);
}

// Comes after failed too, when the download went wrong.
void Downloads::finished(WebKitDownload*, gpointer data) {
  auto& transfer = *static_cast<Transfer*>(data);
  if (!transfer.failed) transfer.owner->publish(transfer);
  transfer.owner->forget(transfer);
}

void Downloads::reportUnsaved(const Transfer& transfer, const std::string& reason) {
  const std::string notice = unsavedNotice(transfer.name, shownFolder(transfer.folder), reason);
  std::cerr << diagnosticLine(notice) << std::flush;
  if (events_.unsaved) events_.unsaved(notice);
}

void Downloads::publish(Transfer& transfer) {
  std::string refusal;
  const std::string name = transfer.saveFolder->publish(transfer.name, refusal);
  transfer.saveFolder.reset();
  if (name.empty()) {
    reportUnsaved(transfer, refusal);
  } else if (events_.saved) {
    events_.saved(savedNotice(name, shownFolder(transfer.folder)), transfer.folder);
  }
}

void Downloads::forget(Transfer& transfer) {
  g_signal_handlers_disconnect_by_data(transfer.download.get(), &transfer);
  transfers_.remove_if([&](const Transfer& each) { return &each == &transfer; });
  if (transfers_.empty() && events_.settled) events_.settled();
}

}  // namespace cadrix
