// Path and file utilities: trailing separator, directory part, full path,
// file and directory tests, and the same-file test.
#pragma once

#include <string>

namespace platform {

constexpr char kPathSeparator = '/';

// Appends the separator unless the path is empty or already ends with one.
std::string AddTrailingSeparator(const std::string& path);
// The part of the path up to and including its last separator ("" if none).
std::string DirectoryPart(const std::string& path);
// Absolute form of path against the current directory, "." and ".." folded.
std::string FullPath(const std::string& path);
// True for an existing file that is not a directory; false for "".
bool FileExists(const std::string& path);
bool IsDirectory(const std::string& path);

// Whether two paths name one existing file, however they are written.
struct SameFileResult {
  bool same = false;
  // 0 the test was made; 1 the first file's attributes could not be read;
  // 2 the second's could not be read for a reason other than its absence;
  // 3 the test's own change of the first file could not be made or undone
  // (never on this host, which tells files apart by device and inode).
  int error = 0;
};
SameFileResult SameFile(const std::string& first, const std::string& second);

}  // namespace platform
