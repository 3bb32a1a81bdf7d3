#pragma once
// Every word the Linux program shows or writes, in the page's language: the
// window's notices and buttons, the reasons they give after a colon, and the
// fallback's lines on standard error.

#include <string>
#include <string_view>

namespace cadrix {

// The window's buttons.
inline constexpr std::string_view openFolderLabel = "打开文件夹";
inline constexpr std::string_view closeLabel = "关闭";
inline constexpr std::string_view stopWaitingLabel = "不保存，直接关闭";

// The window's notices. A save waits for a download folder that does not
// answer (a network folder whose server went away, a disk that hangs).
inline constexpr std::string_view savingWhileClosingNotice = "正在保存下载的文件，保存完成后窗口会自动关闭。";
std::string waitingNotice(std::string_view name);
std::string savedNotice(std::string_view name, std::string_view folder);
std::string unsavedNotice(std::string_view name, std::string_view folder, std::string_view reason);

// What a failed system call means to a user; one the user cannot act on
// differently is given as the system words it.
std::string reasonOf(int error);
inline constexpr std::string_view diskFull = "磁盘空间不足";
// The engine reports a write that failed half-way only as cancelled.
inline constexpr std::string_view incompleteWrite = "写入未能完成";

// Why a download was not saved, beyond a system call's failure.
inline constexpr std::string_view replacedWhileSaving = "下载的文件在保存时被替换";
inline constexpr std::string_view tooManyOfTheName = "同名的文件太多";
inline constexpr std::string_view nameRefusedByDisk = "磁盘不接受这个文件名";
inline constexpr std::string_view saveFolderKeptReplaced = "下载文件夹中新建的文件夹一再被替换";
// A name that has nothing left once cleaned.
inline constexpr std::string_view nameOfLastResort = "下载";

// Why a folder on the way to the page file, or the file itself, was refused.
std::string cannotOpenFolder(std::string_view path, std::string_view reason);
std::string cannotCreateFolder(std::string_view path, std::string_view reason);
std::string folderReplacedWhileOpened(std::string_view path);
std::string notAFolder(std::string_view path);
std::string isSymbolicLink(std::string_view path);
std::string isAnotherUsersLink(std::string_view path);
std::string notAbsolute(std::string_view path);
std::string folderOfAnotherUser(std::string_view path);
std::string othersCanWrite(std::string_view path);
inline constexpr std::string_view pageFileIsLink = "页面文件是符号链接";
inline constexpr std::string_view pageFileNotRegular = "页面文件不是普通文件";
inline constexpr std::string_view pageFileReadOnly = "页面文件是只读的";
inline constexpr std::string_view pageFileHardLinked = "页面文件还有其他名称（硬链接）";

// The fallback's one line when the opener failed, or when no place took the page.
std::string pageWritten(std::string_view pageFile);
std::string pageNotWritten(std::string_view places);

}  // namespace cadrix
