// HostFiles: the DOS file services on POSIX calls, and the service in force.
#include "platform/files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/paths.h"

namespace platform {
namespace {

// ENOENT for a path whose directory part is missing is DOS's "path not
// found", not "file not found".
DosStatus PathFailure(int error_number, uint16_t function,
                      const std::string& path) {
  DosStatus status = DosStatusFromErrno(error_number, function);
  if (error_number == ENOENT) {
    // A bare file name has no directory part and keeps the plain mapping. For "DATA/X.DAT" the
    // error becomes "path not found" only when DATA is not a directory.
    std::string directory = DirectoryPart(path);
    if (!directory.empty() && !IsDirectory(directory)) {
      status.error = kDosPathNotFound;
    }
  }
  return status;
}

DosStatus Success(uint16_t function) {
  DosStatus status;
  status.function = function;
  return status;
}

// Writes that the disk cannot take end short instead of failing.
bool DiskIsFull(int error_number) {
  // A used-up quota and the file size limit count as a full disk too.
  return error_number == ENOSPC || error_number == EFBIG ||
         error_number == EDQUOT;
}

// Repeats a transfer (read or write of the bytes from `at` on) until count
// bytes are moved or the end of the file, or for a write a full disk, ends
// it short; EINTR is repeated.
template <typename Transfer>
DosStatus Repeat(Transfer transfer, uint32_t count, uint32_t* done,
                 uint16_t function) {
  *done = 0;
  // One call may move less than asked. With a count of 10 and a first transfer of 4, the next is
  // called with 4 and asks for the remaining 6.
  while (*done < count) {
    ssize_t moved = transfer(*done);
    if (moved < 0) {
      if (errno == EINTR) continue;
      // This ends in success with a short count, so a caller that writes must compare done with
      // count as well as test the status.
      if (function == kFnWrite && DiskIsFull(errno)) break;
      // Here done still holds the bytes moved before the error.
      return DosStatusFromErrno(errno, function);
    }
    if (moved == 0) break;  // end of file: a real short count
    *done += static_cast<uint32_t>(moved);
  }
  return Success(function);
}

DosStatus SetLock(FileHandle handle, short type, uint32_t offset,
                  uint32_t length, uint16_t function) {
  if (length == 0) {  // would mean "to the end of the file"
    DosStatus status = Success(function);
    // The request is refused before any system call, for unlocking as well as locking.
    status.error = kDosInvalidAccess;
    return status;
  }
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = offset;
  lock.l_len = length;
  lock.l_pid = 0;  // required for open-file-description locks
  // F_OFD_SETLK does not wait: a conflicting lock fails at once and any retry is up to the caller.
  // The lock belongs to the open file description, not the process, so two opens of one file in
  // the same process conflict, and closing one does not release the lock of the other.
  while (fcntl(handle, F_OFD_SETLK, &lock) != 0) {
    if (errno != EINTR) return DosStatusFromErrno(errno, function, true);
  }
  return Success(function);
}

// A missing target directory is "path not found" like a missing source one.
DosStatus RenameFailure(int error_number, const std::string& from,
                        const std::string& to) {
  struct stat info;
  // When the source exists, ENOENT must come from the target's directory, so the target path is
  // examined instead. lstat lets a symbolic link with a missing destination count as an existing
  // source.
  if (error_number == ENOENT && lstat(from.c_str(), &info) == 0) {
    return PathFailure(error_number, kFnRename, to);
  }
  return PathFailure(error_number, kFnRename, from);
}

int OpenDescriptor(const std::string& path, int flags, mode_t mode = 0) {
  int fd;
  do {
    // O_CLOEXEC keeps the descriptor from passing to programs this process executes. On failure
    // errno is left for the caller to read.
    fd = open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

HostFiles& HostFileService() {
  static HostFiles host;
  return host;
}

// Null means the host's service. The pointer is not owned here, so an installed service must
// outlive its use.
FileService* installed_files = nullptr;

}  // namespace

DosStatus FileService::ReadAt(FileHandle handle, int64_t offset, void* buffer,
                              uint32_t count, uint32_t* done) {
  *done = 0;
  // Seek and read are two steps that move the handle's own position, so nothing else may move it
  // in between. HostFiles overrides this pair with single positioned calls that leave the position
  // alone.
  DosStatus status = Seek(handle, offset);
  if (!status.ok()) return status;
  return Read(handle, buffer, count, done);
}

DosStatus FileService::WriteAt(FileHandle handle, int64_t offset,
                               const void* buffer, uint32_t count,
                               uint32_t* done) {
  *done = 0;
  DosStatus status = Seek(handle, offset);
  if (!status.ok()) return status;
  return Write(handle, buffer, count, done);
}

DosStatus HostFiles::CreateWith(const std::string& path, int flags,
                                uint16_t function, FileHandle* handle) {
  *handle = kNoHandle;
  int fd = OpenDescriptor(path, flags | O_CREAT | O_RDWR, kNewFilePermissions);
  if (fd < 0) {
    // Saved because the directory check inside PathFailure makes calls that may change errno
    // before the EEXIST test.
    const int error_number = errno;
    DosStatus status = PathFailure(error_number, function, path);
    if (error_number == EEXIST && (flags & O_EXCL) != 0) status.error = kDosFileExists;
    return status;
  }
  *handle = fd;
  // Descriptor numbers are reused, so each successful open must record its file system anew;
  // DropCache relies on that record after a lock.
  NoteFileSystem(fd);
  return Success(function);
}

DosStatus HostFiles::Create(const std::string& path, FileHandle* handle) {
  return CreateWith(path, O_TRUNC, kFnCreate, handle);
}

DosStatus HostFiles::CreateNew(const std::string& path, FileHandle* handle) {
  // With O_EXCL the kernel tests for the name and creates it in one step, so of two processes
  // racing for it only one succeeds.
  return CreateWith(path, O_EXCL, kFnCreateNew, handle);
}

DosStatus HostFiles::Open(const std::string& path, Access access,
                          bool deny_none, FileHandle* handle) {
  // Sharing is always "deny none" on the host; the flag only names the call.
  uint16_t function =
      access == Access::kReadOnly
          ? (deny_none ? kFnOpenReadShared : kFnOpenRead)
          : (deny_none ? kFnOpenReadWriteShared : kFnOpenReadWrite);
  *handle = kNoHandle;
  int fd = OpenDescriptor(path,
                          access == Access::kReadOnly ? O_RDONLY : O_RDWR);
  if (fd < 0) return PathFailure(errno, function, path);
  struct stat info;
  // POSIX lets a directory be opened read-only, so success of the open does not prove that this is
  // a file.
  if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    close(fd);  // DOS refuses to open a directory as a file
    return DosStatusFromErrno(EISDIR, function);
  }
  *handle = fd;
  NoteFileSystem(fd);
  return Success(function);
}

DosStatus HostFiles::Close(FileHandle handle) {
  // Cleared before the close, because afterwards another open may already have been given the same
  // number.
  if (handle >= 0 && static_cast<size_t>(handle) < network_.size()) network_[handle] = false;
  // A close interrupted by a signal has still released the descriptor on
  // Linux, so it is not repeated.
  if (close(handle) != 0 && errno != EINTR) {
    return DosStatusFromErrno(errno, kFnClose);
  }
  return Success(kFnClose);
}

DosStatus HostFiles::Read(FileHandle handle, void* buffer, uint32_t count,
                          uint32_t* done) {
  auto* bytes = static_cast<uint8_t*>(buffer);
  return Repeat(
      [&](uint32_t at) { return read(handle, bytes + at, count - at); },
      count, done, kFnRead);
}

DosStatus HostFiles::Write(FileHandle handle, const void* buffer,
                           uint32_t count, uint32_t* done) {
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  return Repeat(
      [&](uint32_t at) { return write(handle, bytes + at, count - at); },
      count, done, kFnWrite);
}

DosStatus HostFiles::ReadAt(FileHandle handle, int64_t offset, void* buffer,
                            uint32_t count, uint32_t* done) {
  auto* bytes = static_cast<uint8_t*>(buffer);
  return Repeat(
      [&](uint32_t at) {
        // File offset and buffer advance together: for offset 100, after 4 bytes the next read
        // starts at 104. The handle's position stays where it was, which matters to Truncate.
        return pread(handle, bytes + at, count - at, offset + at);
      },
      count, done, kFnRead);
}

DosStatus HostFiles::WriteAt(FileHandle handle, int64_t offset,
                             const void* buffer, uint32_t count,
                             uint32_t* done) {
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  return Repeat(
      [&](uint32_t at) {
        return pwrite(handle, bytes + at, count - at, offset + at);
      },
      count, done, kFnWrite);
}

DosStatus HostFiles::Seek(FileHandle handle, int64_t offset) {
  // A position past the end is accepted; a later write there leaves a gap that reads as zeros.
  if (lseek(handle, offset, SEEK_SET) < 0) {
    return DosStatusFromErrno(errno, kFnSeek);
  }
  return Success(kFnSeek);
}

DosStatus HostFiles::FileSize(FileHandle handle, int64_t* size) {
  *size = 0;
  struct stat info;
  if (fstat(handle, &info) != 0) return DosStatusFromErrno(errno, kFnFileSize);
  *size = info.st_size;
  return Success(kFnFileSize);
}

DosStatus HostFiles::Truncate(FileHandle handle) {
  // The file is cut at the handle's current position, so callers Seek first; a position past the
  // end extends it. Failures carry the write function because DOS truncates by writing zero bytes.
  off_t position = lseek(handle, 0, SEEK_CUR);
  if (position < 0) return DosStatusFromErrno(errno, kFnWrite);
  while (ftruncate(handle, position) != 0) {
    if (errno != EINTR) return DosStatusFromErrno(errno, kFnWrite);
  }
  return Success(kFnWrite);
}

DosStatus HostFiles::CommitDirectory(const std::string& directory) {
  // Syncing a directory makes created, renamed and deleted names durable, which syncing the file
  // alone need not do. An empty name stands for the current directory.
  int fd = OpenDescriptor(directory.empty() ? "." : directory,
                          O_RDONLY | O_DIRECTORY);
  if (fd < 0) return PathFailure(errno, kFnCommit, directory);
  DosStatus status = Success(kFnCommit);
  while (fsync(fd) != 0) {
    if (errno != EINTR) {
      // The error is converted before close, which could overwrite errno.
      status = DosStatusFromErrno(errno, kFnCommit);
      break;
    }
  }
  close(fd);
  return status;
}

DosStatus HostFiles::Lock(FileHandle handle, uint32_t offset, uint32_t length,
                          bool shared) {
  // An exclusive lock needs a handle open for writing, a shared one a handle open for reading.
  DosStatus status = SetLock(handle, shared ? F_RDLCK : F_WRLCK, offset, length, kFnLock);
  // The drop must follow the lock: pages dropped earlier could be cached again while another
  // holder was still writing. A refused lock drops nothing.
  if (status.ok()) DropCache(handle);
  return status;
}

DosStatus HostFiles::Unlock(FileHandle handle, uint32_t offset,
                            uint32_t length) {
  return SetLock(handle, F_UNLCK, offset, length, kFnUnlock);
}

DosStatus HostFiles::Delete(const std::string& path) {
  if (unlink(path.c_str()) != 0) return PathFailure(errno, kFnDelete, path);
  return Success(kFnDelete);
}

DosStatus HostFiles::Rename(const std::string& from, const std::string& to) {
  // A plain rename would silently replace an existing target; this flag makes the check and the
  // rename one step.
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(),
                RENAME_NOREPLACE) == 0) {
    return Success(kFnRename);
  }
  // These two errors say that the flag is not supported here; others, such as an existing target,
  // are final.
  if (errno != EINVAL && errno != ENOSYS) return RenameFailure(errno, from, to);
  // The file system cannot refuse a replacement by itself: a hard link fails
  // on an existing target, then the old name goes.
  if (link(from.c_str(), to.c_str()) != 0) return RenameFailure(errno, from, to);
  if (unlink(from.c_str()) != 0) {
    // If the old name cannot be removed, the new one is taken back so that the file does not keep
    // both. The first error is saved because this cleanup may change errno.
    int error_number = errno;
    unlink(to.c_str());
    return RenameFailure(error_number, from, to);
  }
  return Success(kFnRename);
}

DosStatus HostFiles::GetAttributes(const std::string& path,
                                   bool* is_directory) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    // The pointer may be null when the caller only asks whether the path exists.
    if (is_directory) *is_directory = false;
    return PathFailure(errno, kFnGetAttributes, path);
  }
  if (is_directory) *is_directory = S_ISDIR(info.st_mode);
  return Success(kFnGetAttributes);
}

FileService& Files() {
  // Looked up at each call, so a new service takes effect at the next Files(), while a reference
  // kept from before still leads to the old one.
  return installed_files ? *installed_files : HostFileService();
}

void SetFiles(FileService* files) { installed_files = files; }

}  // namespace platform
