#pragma once
// How the Windows layer opens the page folder and the page file, and what it
// accepts of what it opened: plain numbers and text, so that the rules can be
// checked on any host. win32_system.cpp checks the numbers against windows.h.

#include <cstdint>
#include <string_view>

namespace cadrix {

inline constexpr std::uint32_t genericWrite = 0x40000000;
inline constexpr std::uint32_t fileListDirectory = 0x0001;
inline constexpr std::uint32_t fileShareRead = 0x1;
inline constexpr std::uint32_t fileShareWrite = 0x2;
inline constexpr std::uint32_t createNew = 1;
inline constexpr std::uint32_t openExisting = 3;
inline constexpr std::uint32_t fileAttributeDirectory = 0x10;
inline constexpr std::uint32_t fileAttributeNormal = 0x80;
inline constexpr std::uint32_t fileAttributeReparsePoint = 0x400;
inline constexpr std::uint32_t fileFlagOpenReparsePoint = 0x00200000;
inline constexpr std::uint32_t fileFlagBackupSemantics = 0x02000000;

// CreateFileW's arguments but the name.
struct OpenMode {
  std::uint32_t access;
  std::uint32_t share;
  std::uint32_t disposition;
  std::uint32_t flagsAndAttributes;
  friend bool operator==(const OpenMode&, const OpenMode&) = default;
};

// The page folder, held open while the page file is written so that it
// cannot be renamed or replaced meanwhile; a link is opened as itself.
OpenMode pageFolderMode();
// The page file as it stands, then, when there is none, a new one. Neither
// replaces a file on opening: CREATE_ALWAYS and TRUNCATE_EXISTING refuse a
// hidden or system file unless its attributes are passed back, so the page
// file is emptied after it is open. A read-only file or one that another
// program holds is refused all the same.
OpenMode existingPageFileMode();
OpenMode newPageFileMode();

inline constexpr std::uint32_t errorFileNotFound = 2;
inline constexpr std::uint32_t errorSharingViolation = 32;
inline constexpr std::uint32_t errorFileExists = 80;

// Another start of the program may hold the page file while it writes the
// same page, or make it between this one's two opens: a sharing violation
// is waited out for about two seconds, and a page file made meanwhile is
// opened as it stands. Any other failure ends the fallback.
inline constexpr int pageFileOpenAttempts = 40;
inline constexpr std::uint32_t pageFileRetryMilliseconds = 50;
enum class AfterFailedOpen { openTheExistingFile, createANewFile, waitThenOpenTheExistingFile, giveUp };
// What follows the `attempt`th open (from 1) of the page file, made with
// newPageFileMode when `creating`, else existingPageFileMode, that failed
// with the Win32 error `error`.
AfterFailedOpen afterFailedOpen(bool creating, std::uint32_t error, int attempt);

// A folder that is not a link or junction.
bool isPlainFolder(std::uint32_t attributes);
// A file that is not a folder, not a link, and has no other name (a hard link
// would carry the page into another file).
bool isPlainFile(std::uint32_t attributes, std::uint32_t names);
// Whether the file that the volume calls `fileName` is `leaf` in the folder
// that it calls `folderName`. Wine (8.0) opens a symbolic link to a file as
// that file and shows no reparse point: only the name tells it. ASCII
// letters match in either case, as the file system finds them.
bool isNamedInFolder(std::string_view fileName, std::string_view folderName, std::string_view leaf);

}  // namespace cadrix
