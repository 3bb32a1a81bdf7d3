#include "downloads.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>

#include "download_names.h"

namespace cadrix {
namespace {

// Enough for "a (9999).zip" beside 9,998 earlier downloads of the same name.
constexpr int attemptsPerName = 9999;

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

// Made here rather than by the engine, whose failure to make it reads only
// "cancelled": this way an unwritable folder is reported for what it is.
// Exclusive, and with the mode any new file gets (0666 less the umask).
int makePartFile(const std::string& folder, std::string& path) {
  int error = EEXIST;
  for (int attempt = 0; attempt < 16 && error == EEXIST; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%08x", g_random_int());
    path = folder + "/.cadrix-" + suffix + ".part";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    error = fd < 0 ? errno : 0;
    if (fd >= 0) ::close(fd);
  }
  if (error != 0) path.clear();
  return error;
}

std::string oneLine(std::string text) {
  for (char& byte : text) {
    if (byte == '\n' || byte == '\r') byte = ' ';
  }
  return text;
}

void reportUnsaved(const std::string& name, const std::string& folder, const std::string& reason) {
  std::cerr << "cadrix: 无法把“" << name << "”保存到 " << folder << "：" << oneLine(reason) << '\n'
            << std::flush;
}

// Moves the part file to the name unless something has that name already.
// Hard links serve on file systems that cannot rename without replacing.
int moveWithoutReplacing(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

}  // namespace

Downloads::Downloads(WebKitWebContext* context) : context_(context) {
  startedHandler_ = g_signal_connect(context_, "download-started", G_CALLBACK(started), this);
}

Downloads::~Downloads() {
  g_signal_handler_disconnect(context_, startedHandler_);
  for (Transfer& transfer : transfers_) {
    g_signal_handlers_disconnect_by_data(transfer.download.get(), &transfer);
    webkit_download_cancel(transfer.download.get());
    if (!transfer.partFile.empty()) ::unlink(transfer.partFile.c_str());
  }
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
  if (const int error = makePartFile(transfer.folder, transfer.partFile); error != 0) {
    reportUnsaved(transfer.name, transfer.folder, g_strerror(error));
    transfer.failed = true;
    webkit_download_cancel(download);
    return TRUE;
  }
  // The part file is ours: the engine writes into it.
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, transfer.partFile.c_str());
  return TRUE;
}

void Downloads::failed(WebKitDownload*, GError* error, gpointer data) {
  auto& transfer = *static_cast<Transfer*>(data);
  if (!transfer.partFile.empty()) ::unlink(transfer.partFile.c_str());
  if (transfer.failed) return;  // already reported
  transfer.failed = true;
  // A write that fails half-way (a full disk) reaches us only as "cancelled".
  const bool cancelled = g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED);
  reportUnsaved(transfer.name, transfer.folder, cancelled ? "写入未能完成" : error->message);
}

// Comes after failed too, when the download went wrong.
void Downloads::finished(WebKitDownload*, gpointer data) {
  auto& transfer = *static_cast<Transfer*>(data);
  if (!transfer.failed) transfer.owner->publish(transfer);
  transfer.owner->forget(transfer);
}

void Downloads::publish(Transfer& transfer) {
  int error = EEXIST;
  for (int attempt = 1; attempt <= attemptsPerName && error == EEXIST; ++attempt) {
    error = moveWithoutReplacing(transfer.partFile, transfer.folder + "/" + numberedName(transfer.name, attempt));
  }
  if (error == 0) return;
  ::unlink(transfer.partFile.c_str());
  reportUnsaved(transfer.name, transfer.folder, g_strerror(error));
}

void Downloads::forget(Transfer& transfer) {
  g_signal_handlers_disconnect_by_data(transfer.download.get(), &transfer);
  transfers_.remove_if([&](const Transfer& each) { return &each == &transfer; });
}

}  // namespace cadrix
