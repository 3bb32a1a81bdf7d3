#pragma once
// What the window tells the user after each download, in the page's words;
// a download that was not saved is also the one line on standard error.

#include <string>
#include <string_view>

namespace cadrix {

inline constexpr std::string_view openFolderLabel = "打开文件夹";
inline constexpr std::string_view closeLabel = "关闭";
inline constexpr std::string_view savingWhileClosingNotice = "正在保存下载的文件，保存完成后窗口会自动关闭。";
inline constexpr std::string_view stopWaitingLabel = "不保存，直接关闭";
// The engine reports a write that failed half-way only as cancelled.
inline constexpr std::string_view incompleteWrite = "写入未能完成";
inline constexpr std::string_view diskFull = "磁盘空间不足";

// A save waits for a download folder that does not answer (a network
// folder whose server went away, a disk that hangs).
std::string waitingNotice(std::string_view name);
std::string savedNotice(std::string_view name, std::string_view folder);
std::string unsavedNotice(std::string_view name, std::string_view folder, std::string_view reason);

}  // namespace cadrix
