// Path and file utilities on host paths, the same-file test among them.
#include "platform/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/environment.h"

namespace platform {

// Works on "/"-separated paths, partly as text and partly by asking the file system. FullPath puts
// a relative path behind the environment's current directory and folds it as text, without
// resolving symbolic links. The file tests and SameFile use stat, which follows links, so they
// judge the target and not the link.
std::string AddTrailingSeparator(const std::string& path) {
  if (path.empty() || path.back() == kPathSeparator) return path;
  return path + kPathSeparator;
}

std::string DirectoryPart(const std::string& path) {
  size_t last = path.rfind(kPathSeparator);
  return last == std::string::npos ? std::string() : path.substr(0, last + 1);
}

std::string FullPath(const std::string& path) {
  std::string whole = path;
  if (whole.empty() || whole.front() != kPathSeparator) {
    whole = AddTrailingSeparator(TheEnvironment().CurrentDirectory()) + whole;
  }
  std::vector<std::string> parts;
  size_t start = 0;
  // After the last part start becomes size() + 1, which ends the loop; a trailing separator yields
  // one empty part, which is skipped.
  while (start <= whole.size()) {
    size_t end = whole.find(kPathSeparator, start);
    if (end == std::string::npos) end = whole.size();
    std::string part = whole.substr(start, end - start);
    if (part == "..") {
      // At the root there is nothing to remove, so "/../.." folds to "/".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string result;
  for (const std::string& part : parts) result += kPathSeparator + part;
  // Splitting loses a trailing separator, so it is put back: "data/" stays in directory form,
  // while "/a/b/.." gives "/a".
  bool directory_form = !whole.empty() && whole.back() == kPathSeparator;
  if (result.empty() || directory_form) result += kPathSeparator;
  return result;
}

bool FileExists(const std::string& path) {
  struct stat info;
  // Devices and pipes count as files here; a failed stat, as on a dangling link, gives false.
  return !path.empty() && stat(path.c_str(), &info) == 0 &&
         !S_ISDIR(info.st_mode);
}

bool IsDirectory(const std::string& path) {
  struct stat info;
  return !path.empty() && stat(path.c_str(), &info) == 0 &&
         S_ISDIR(info.st_mode);
}

// The host tells a file by its device and inode, so the test needs no change
// of the first file and error 3 cannot occur.
SameFileResult SameFile(const std::string& first, const std::string& second) {
  SameFileResult result;
  struct stat first_info, second_info;
  if (stat(first.c_str(), &first_info) != 0) {
    result.error = 1;
    return result;
  }
  if (stat(second.c_str(), &second_info) != 0) {
    // An absent second file is an ordinary "not the same" with error 0; other failures leave the
    // question open.
    if (errno != ENOENT && errno != ENOTDIR) result.error = 2;
    return result;
  }
  // Inode numbers are unique only within one device, so both must match. Hard links to one file
  // therefore count as the same.
  result.same = first_info.st_dev == second_info.st_dev &&
                first_info.st_ino == second_info.st_ino;
  return result;
}

}  // namespace platform
