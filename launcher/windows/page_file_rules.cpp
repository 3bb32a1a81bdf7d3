/*
 * Holds the choices behind opening the page file: the arguments for each open, the step after a
 * failed one, and the tests for what was opened. afterFailedOpen names the mode of the next
 * attempt, so existing-file and new-file opens can alternate.
 */
#include "page_file_rules.h"

#include "paths.h"

namespace cadrix {

OpenMode pageFolderMode() {
  // No FILE_SHARE_DELETE: renaming the folder needs delete access. The folder
  // must be opened for listing, as sharing is not checked for a handle that
  // may only read attributes.
  return {fileListDirectory, fileShareRead | fileShareWrite, openExisting,
          fileFlagBackupSemantics | fileFlagOpenReparsePoint};
}

// Share mode 0 keeps other readers and writers out while the handle is open; their opens fail with
// a sharing violation.
OpenMode existingPageFileMode() { return {genericWrite, 0, openExisting, fileFlagOpenReparsePoint}; }

OpenMode newPageFileMode() { return {genericWrite, 0, createNew, fileAttributeNormal | fileFlagOpenReparsePoint}; }

AfterFailedOpen afterFailedOpen(bool creating, std::uint32_t error, int attempt) {
  // Comes first, so that "not found" and "exists" cannot alternate forever: attempt 40 gives up
  // whatever the error.
  if (attempt >= pageFileOpenAttempts) return AfterFailedOpen::giveUp;
  if (!creating && error == errorFileNotFound) return AfterFailedOpen::createANewFile;
  if (creating && error == errorFileExists) return AfterFailedOpen::openTheExistingFile;
  if (error == errorSharingViolation) return AfterFailedOpen::waitThenOpenTheExistingFile;
  return AfterFailedOpen::giveUp;
}

bool isPlainFolder(std::uint32_t attributes) {
  return (attributes & fileAttributeDirectory) != 0 && (attributes & fileAttributeReparsePoint) == 0;
}

bool isPlainFile(std::uint32_t attributes, std::uint32_t names) {
  return (attributes & (fileAttributeDirectory | fileAttributeReparsePoint)) == 0 && names == 1;
}

bool isNamedInFolder(std::string_view fileName, std::string_view folderName, std::string_view leaf) {
  // The size test keeps the index and substr below in range: C:\p (4) and a.html (6) need exactly
  // 11 characters.
  return !folderName.empty() && fileName.size() == folderName.size() + 1 + leaf.size() &&
         equalsIgnoringAsciiCase(fileName.substr(0, folderName.size()), folderName) &&
         fileName[folderName.size()] == '\\' && equalsIgnoringAsciiCase(fileName.substr(folderName.size() + 1), leaf);
}

}  // namespace cadrix
