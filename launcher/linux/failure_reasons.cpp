/*
 * Turns an errno value into a short phrase through one switch: EACCES and EPERM share a phrase,
 * and a value without a case gets strerror's text.
 */
#include "failure_reasons.h"

#include <cerrno>
#include <cstring>

namespace cadrix {

std::string reasonOf(int error) {
  switch (error) {
    case ENOSPC:
      return "磁盘空间不足";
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
      return std::strerror(error);
  }
}

}  // namespace cadrix
