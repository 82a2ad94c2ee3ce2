// Whole-file replacement by a renamed copy, the running-executable case of
// opening for writing, and file time stamps.
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>

#include "platform/files.h"
#include "platform/paths.h"

namespace platform {
namespace {

constexpr uint16_t kFnGetFileTime = 0x5700;  // DOS get file date and time
constexpr uint16_t kFnSetFileTime = 0x5701;  // DOS set file date and time

DosStatus Success(uint16_t function) {
  DosStatus status;
  status.function = function;
  return status;
}

// The real file behind path (links followed), or path itself when it does
// not exist yet.
std::string RealFile(const std::string& path) {
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) != nullptr) return resolved;
  return path;
}

bool WriteWhole(int fd, const std::string& contents) {
  const char* data = contents.data();
  size_t left = contents.size();
  while (left > 0) {
    ssize_t written = ::write(fd, data, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      if (written == 0) errno = ENOSPC;
      return false;
    }
    data += written;
    left -= static_cast<size_t>(written);
  }
  return true;
}

// A name no other writer uses at the same time: process id and a counter.
std::string TemporaryName(const std::string& real) {
  static std::atomic<unsigned> counter{0};
  std::string directory = DirectoryPart(real);
  std::string base = real.substr(directory.size());
  return directory + "." + base + "." + std::to_string(getpid()) + "." +
         std::to_string(counter++) + ".tmp";
}

}  // namespace

DosStatus OpenForPatching(const std::string& path, FileHandle* handle,
                          bool* running) {
  *running = false;
  DosStatus status = Files().Open(path, Access::kReadWrite, false, handle);
  if (status.ok() || status.error != kDosAccessDenied) return status;
  // The kernel checks permissions before it refuses a running executable,
  // so ETXTBSY means this process could write the file were it not running.
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd >= 0) {
    close(fd);
    return status;
  }
  if (errno != ETXTBSY) return status;
  DosStatus read_only = Files().Open(path, Access::kReadOnly, false, handle);
  if (read_only.ok()) *running = true;
  return read_only;
}

DosStatus ReplaceFileContents(const std::string& path,
                              const std::string& contents) {
  const std::string real = RealFile(path);
  struct stat original;
  const bool exists = stat(real.c_str(), &original) == 0;

  std::string temporary;
  int fd = -1;
  do {
    temporary = TemporaryName(real);
    fd = open(temporary.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC,
              kNewFilePermissions);
  } while (fd < 0 && (errno == EEXIST || errno == EINTR));
  if (fd < 0) return DosStatusFromErrno(errno, kFnCreate);

  auto fail = [&](uint16_t function) {
    DosStatus status = DosStatusFromErrno(errno, function);
    if (status.ok()) status.error = kDosGeneralFailure;
    if (fd >= 0) close(fd);
    unlink(temporary.c_str());
    return status;
  };
  if (exists) {
    if (fchmod(fd, original.st_mode & 07777) != 0) return fail(kFnCreate);
    // Keeps the owner where this process may; otherwise the file is ours.
    [[maybe_unused]] int kept = fchown(fd, original.st_uid, original.st_gid);
  }
  if (!WriteWhole(fd, contents)) return fail(kFnWrite);
  if (fsync(fd) != 0) return fail(kFnCommit);
  if (close(fd) != 0) {
    fd = -1;
    return fail(kFnClose);
  }
  fd = -1;
  if (rename(temporary.c_str(), real.c_str()) != 0) return fail(kFnRename);
  // The rename stands; making it durable is best effort here.
  (void)Files().CommitDirectory(DirectoryPart(real));
  return Success(kFnRename);
}

DosStatus GetFileDateTime(FileHandle handle, DateTime* stamp) {
  struct stat info;
  if (fstat(handle, &info) != 0) return DosStatusFromErrno(errno, kFnGetFileTime);
  struct tm local;
  time_t seconds = info.st_mtime;
  localtime_r(&seconds, &local);
  stamp->year = static_cast<uint16_t>(local.tm_year + 1900);
  stamp->month = static_cast<uint8_t>(local.tm_mon + 1);
  stamp->day = static_cast<uint8_t>(local.tm_mday);
  stamp->day_of_week = static_cast<uint8_t>(local.tm_wday);
  stamp->hour = static_cast<uint8_t>(local.tm_hour);
  stamp->minute = static_cast<uint8_t>(local.tm_min);
  stamp->second = static_cast<uint8_t>(local.tm_sec);
  stamp->hundredths = 0;
  return Success(kFnGetFileTime);
}

DosStatus SetFileDateTime(const std::string& path, const DateTime& stamp) {
  struct tm local = {};
  local.tm_year = stamp.year - 1900;
  local.tm_mon = stamp.month - 1;
  local.tm_mday = stamp.day;
  local.tm_hour = stamp.hour;
  local.tm_min = stamp.minute;
  local.tm_sec = stamp.second;
  local.tm_isdst = -1;
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;  // access time as it is
  times[1].tv_sec = mktime(&local);
  times[1].tv_nsec = 0;
  if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
    return DosStatusFromErrno(errno, kFnSetFileTime);
  }
  return Success(kFnSetFileTime);
}

}  // namespace platform
