/*
 * Builds the texts that carry a name, a path or a reason by handing fixed wording and the caller's
 * pieces to one concatenating helper. Pieces go in as given, without escaping, and the result owns
 * its text. A separate function turns an errno value into a reason that can serve as such a piece.
 */
#include "words.h"

#include <cerrno>
#include <cstring>

namespace cadrix {
namespace {

// The views need only live until the return, since their characters are copied; an empty piece
// adds nothing.
std::string joined(std::initializer_list<std::string_view> pieces) {
  std::string text;
  for (std::string_view piece : pieces) text += piece;
  return text;
}

}  // namespace

std::string waitingNotice(std::string_view name) {
  return joined({"下载文件夹没有响应：“", name, "”会在它响应后保存。"});
}

std::string savedNotice(std::string_view name, std::string_view folder) {
  return joined({"已保存“", name, "”到 ", folder, "。"});
}

std::string unsavedNotice(std::string_view name, std::string_view folder, std::string_view reason) {
  // The full stop is added here, so a reason comes without one: "a.png", "/d" and diskFull give
  // 无法把“a.png”保存到 /d：磁盘空间不足。
  return joined({"无法把“", name, "”保存到 ", folder, "：", reason, "。"});
}

std::string reasonOf(int error) {
  switch (error) {
    case ENOSPC:
      return std::string(diskFull);
    case EDQUOT:
      return "磁盘配额已用完";
    case EROFS:
      return "磁盘为只读";
    case EACCES:
    case EPERM:
      return "没有写入权限";
    case ENOENT:
      return "路径不存在";
    case ENOTDIR:
      return "路径中有一项不是文件夹";
    case ENAMETOOLONG:
      return "名称过长";
    case ETXTBSY:
      return "文件正被运行的程序占用";
    default:
      // The string copies the text at once, because a later strerror call may overwrite its
      // buffer.
      return std::strerror(error);
  }
}

std::string cannotOpenFolder(std::string_view path, std::string_view reason) {
  // No closing full stop, unlike the notices.
  return joined({"无法打开文件夹 ", path, "：", reason});
}

std::string cannotCreateFolder(std::string_view path, std::string_view reason) {
  return joined({"无法创建文件夹 ", path, "：", reason});
}

std::string folderReplacedWhileOpened(std::string_view path) { return joined({"文件夹 ", path, " 在打开时被替换"}); }
std::string notAFolder(std::string_view path) { return joined({path, " 不是文件夹"}); }
std::string isSymbolicLink(std::string_view path) { return joined({path, " 是符号链接"}); }
std::string isAnotherUsersLink(std::string_view path) { return joined({path, " 是另一个用户的符号链接"}); }
std::string notAbsolute(std::string_view path) { return joined({path, " 不是绝对路径"}); }
std::string folderOfAnotherUser(std::string_view path) { return joined({"文件夹 ", path, " 属于另一个用户"}); }
std::string othersCanWrite(std::string_view path) { return joined({"其他用户可以写入文件夹 ", path}); }

std::string pageWritten(std::string_view pageFile) { return joined({"页面已写入 ", pageFile, "，请用任意浏览器打开。"}); }
std::string pageNotWritten(std::string_view places) { return joined({"无法写入页面文件 ", places, "。"}); }

}  // namespace cadrix
