// File permissions on the host: the read-only test and the permission copy.
#include "platform/file_mode.h"

#include <sys/stat.h>

namespace platform {

namespace {
constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr mode_t kPermissionBits = 07777;
}  // namespace

bool IsReadOnly(const std::string& path) {
  struct stat info;
  return !path.empty() && stat(path.c_str(), &info) == 0 &&
         !S_ISDIR(info.st_mode) && (info.st_mode & kWriteBits) == 0;
}

bool CopyPermissions(const std::string& source, const std::string& target) {
  struct stat info;
  if (stat(source.c_str(), &info) != 0) return false;
  return chmod(target.c_str(), info.st_mode & kPermissionBits) == 0;
}

}  // namespace platform
