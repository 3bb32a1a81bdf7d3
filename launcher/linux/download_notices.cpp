/*
 * Joins names, folders and reasons unchanged into Chinese sentences, so a line break in one would
 * reach the notice.
 */
#include "download_notices.h"

namespace cadrix {

std::string waitingNotice(std::string_view name) {
  return "下载文件夹没有响应：“" + std::string(name) + "”会在它响应后保存。";
}

std::string savedNotice(std::string_view name, std::string_view folder) {
  return "已保存“" + std::string(name) + "”到 " + std::string(folder) + "。";
}

// The reason is passed without a closing full stop, which is added here.
std::string unsavedNotice(std::string_view name, std::string_view folder, std::string_view reason) {
  return "无法把“" + std::string(name) + "”保存到 " + std::string(folder) + "：" + std::string(reason) + "。";
}

}  // namespace cadrix
