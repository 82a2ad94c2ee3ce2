// DOS file services on the host: POSIX calls that report DOS error numbers.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace platform {

// DOS error numbers the system's code tables are written for.
enum DosError : uint16_t {
  kDosOk = 0,
  kDosInvalidFunction = 1,  // lock request where no lock service runs
  kDosFileNotFound = 2,
  kDosPathNotFound = 3,
  kDosTooManyOpenFiles = 4,
  kDosAccessDenied = 5,
  kDosInvalidHandle = 6,
  kDosInvalidAccess = 12,
  kDosNotSameDevice = 17,
  kDosDriveNotReady = 21,
  kDosGeneralFailure = 31,
  kDosSharingViolation = 32,
  kDosLockViolation = 33,
  kDosFileExists = 80,      // create new file: the path exists
};

// DOS function words (AX, function number in the high byte) recorded per call.
enum DosFunction : uint16_t {
  kFnCreate = 0x3C00,
  kFnOpenRead = 0x3D00,
  kFnOpenReadWrite = 0x3D02,
  kFnOpenReadShared = 0x3D40,       // deny-none sharing bit 40h added
  kFnOpenReadWriteShared = 0x3D42,
  kFnClose = 0x3E00,
  kFnRead = 0x3F00,
  kFnWrite = 0x4000,
  kFnDelete = 0x4100,
  kFnSeek = 0x4200,
  kFnFileSize = 0x4202,
  kFnGetAttributes = 0x4300,
  kFnRename = 0x5600,
  kFnCreateNew = 0x5B00,
  kFnLock = 0x5C00,
  kFnUnlock = 0x5C01,
  kFnCommit = 0x6800,
};

// How a failure would have reached DOS's critical-error handler.
enum class Critical : uint8_t {
  kNone,          // an ordinary DOS error (EIO, ESTALE and the rest included)
  kDriveNotReady, // ENOMEDIUM, ENXIO
  kLockConflict,  // EAGAIN / EACCES from a lock call, EWOULDBLOCK
  kNoLockService, // ENOLCK, EINVAL from a lock call: the file system cannot lock
};

// Outcome of one file service call.
struct [[nodiscard]] DosStatus {
  uint16_t error = kDosOk;     // DOS error number, 0 on success
  uint16_t function = 0;       // DOS function word of the call
  Critical critical = Critical::kNone;
  bool ok() const { return error == kDosOk; }
};

// Permissions of every file the programs create (before the umask): none
// for others, since the data files hold mailbox passwords in clear and the
// configuration file the master password; the installation's group decides
// who shares the mail.
constexpr unsigned kNewFilePermissions = 0660;

using FileHandle = int32_t;
constexpr FileHandle kNoHandle = -1;

enum class Access : uint8_t { kReadOnly, kReadWrite };

// The file services. One host implementation (HostFiles) and wrappers for
// tests that inject faults. Every call reports through DosStatus; EINTR is
// repeated, partial transfers continue until done or a real short count, and
// ENOSPC / EFBIG end a write short (done < count with error 0).
// Files are opened with O_CLOEXEC. Locks are open-file-description locks
// (F_OFD_SETLK), never waiting; a length of 0 is refused (invalid access).
class FileService {
 public:
  virtual ~FileService() = default;

  virtual DosStatus Create(const std::string& path, FileHandle* handle) = 0;
  // DOS "create new file": fails with file exists when the path exists,
  // where Create would empty that file. Of several hosts creating one file
  // of a share at once, one creates it and the others are told it exists.
  virtual DosStatus CreateNew(const std::string& path, FileHandle* handle) = 0;
  virtual DosStatus Open(const std::string& path, Access access,
                         bool deny_none, FileHandle* handle) = 0;
  virtual DosStatus Close(FileHandle handle) = 0;
  virtual DosStatus Read(FileHandle handle, void* buffer, uint32_t count,
                         uint32_t* done) = 0;
  virtual DosStatus Write(FileHandle handle, const void* buffer,
                          uint32_t count, uint32_t* done) = 0;
  virtual DosStatus Seek(FileHandle handle, int64_t offset) = 0;
  virtual DosStatus FileSize(FileHandle handle, int64_t* size) = 0;
  // DOS "write of 0 bytes": cut the file at the current position.
  virtual DosStatus Truncate(FileHandle handle) = 0;
  virtual DosStatus Commit(FileHandle handle) = 0;  // fdatasync
  // Commits several files, each one a Commit of its own, and reports as
  // the same Commits made in the handles' order would: the status of the
  // first one that fails, else the last one's success. This one commits
  // them in turn and stops at the first failure; the host runs them at the
  // same time (a failure then leaves the files after it committed or not).
  virtual DosStatus CommitAll(std::span<const FileHandle> handles);
  // Makes the names created, renamed and deleted in a directory durable
  // (fsync of the directory; no DOS call, reported as a commit).
  virtual DosStatus CommitDirectory(const std::string& directory) = 0;
  virtual DosStatus Lock(FileHandle handle, uint32_t offset, uint32_t length,
                         bool shared) = 0;
  virtual DosStatus Unlock(FileHandle handle, uint32_t offset,
                           uint32_t length) = 0;
  virtual DosStatus Delete(const std::string& path) = 0;
  // Never replaces an existing target: that fails with access denied.
  virtual DosStatus Rename(const std::string& from, const std::string& to) = 0;
  // Succeeds when the path exists (file or directory); is_directory may be null.
  virtual DosStatus GetAttributes(const std::string& path,
                                  bool* is_directory) = 0;
  // Drops what the kernel cached of the file as a lock does (CacheDrop), so
  // that the next read comes from the server: for a read made without a
  // lock. Only advice: nothing is reported.
  virtual void DropCache(FileHandle handle) { (void)handle; }

  // A read / write at offset, with Read's and Write's short-count rules.
  // Here a Seek then the transfer, reported as the failing call of the two;
  // the host does it in one call, which can fail only as the transfer
  // (3Fh / 40h). The file position afterwards is unspecified: Read, Write
  // and Truncate after these need a Seek first.
  virtual DosStatus ReadAt(FileHandle handle, int64_t offset, void* buffer,
                           uint32_t count, uint32_t* done);
  virtual DosStatus WriteAt(FileHandle handle, int64_t offset,
                            const void* buffer, uint32_t count,
                            uint32_t* done);
};

// What the kernel cached of a file, after a lock is taken on it. Another
// host's writes reach the server when that host flushes, but a FUSE client
// of a network file system (GlusterFS) goes on serving the pages and the
// file size it cached before, and taking a lock does not make it look
// again: reads past the old size end short. HostFiles therefore drops a
// file's cached pages (posix_fadvise DONTNEED) and fetches its size again
// (statx with AT_STATX_FORCE_SYNC) after every lock taken on it, so that
// what is read under the lock comes from the server. A local file system's
// cache is shared by all its processes and always coherent, so there the
// drop is skipped.
enum class CacheDrop : uint8_t {
  kByFileSystem,  // on every file system not known to be local (the default)
  kAlways,        // on local ones too: what the drop costs there
  kNever,         // on none: what the drop prevents
};
void SetCacheDrop(CacheDrop mode);

// True for the statfs type (f_type) of a local file system: ext2/3/4, xfs,
// btrfs, tmpfs and the like. Any other type, FUSE, NFS and SMB among them,
// counts as a network file system.
bool IsLocalFileSystem(int64_t type);

// The host implementation; counts commits so benchmarks can report flushes.
// Handles are file descriptors. Sharing is always deny-none on the host, so
// deny_none only names the call (3D40h / 3D42h). Open refuses a directory
// with access denied. CreateNew is an exclusive create (O_EXCL). FileSize
// leaves the position where it was. Truncate reports as a write (40h).
// ReadAt / WriteAt are pread / pwrite and leave the position where it was.
// Rename uses renameat2(RENAME_NOREPLACE), or a hard link and unlink where
// the file system lacks it. Open and the creates note the file system of
// each handle; Lock drops the file's cached pages as SetCacheDrop says.
class HostFiles : public FileService {
 public:
  DosStatus Create(const std::string& path, FileHandle* handle) override;
  DosStatus CreateNew(const std::string& path, FileHandle* handle) override;
  DosStatus Open(const std::string& path, Access access, bool deny_none,
                 FileHandle* handle) override;
  DosStatus Close(FileHandle handle) override;
  DosStatus Read(FileHandle handle, void* buffer, uint32_t count,
                 uint32_t* done) override;
  DosStatus Write(FileHandle handle, const void* buffer, uint32_t count,
                  uint32_t* done) override;
  DosStatus Seek(FileHandle handle, int64_t offset) override;
  DosStatus FileSize(FileHandle handle, int64_t* size) override;
  DosStatus Truncate(FileHandle handle) override;
  DosStatus Commit(FileHandle handle) override;
  // The second file is flushed on a helper thread while this one flushes
  // the others, so two flushes cost the wait of the slower one, not their
  // sum; without a thread to be had they go in turn.
  DosStatus CommitAll(std::span<const FileHandle> handles) override;
  DosStatus CommitDirectory(const std::string& directory) override;
  DosStatus Lock(FileHandle handle, uint32_t offset, uint32_t length,
                 bool shared) override;
  DosStatus Unlock(FileHandle handle, uint32_t offset,
                   uint32_t length) override;
  DosStatus Delete(const std::string& path) override;
  DosStatus Rename(const std::string& from, const std::string& to) override;
  DosStatus GetAttributes(const std::string& path,
                          bool* is_directory) override;
  void DropCache(FileHandle handle) override;
  DosStatus ReadAt(FileHandle handle, int64_t offset, void* buffer,
                   uint32_t count, uint32_t* done) override;
  DosStatus WriteAt(FileHandle handle, int64_t offset, const void* buffer,
                    uint32_t count, uint32_t* done) override;

  uint64_t commits() const { return commits_; }
  // The handle's file lies on a network file system (IsLocalFileSystem).
  bool OnNetworkFileSystem(FileHandle handle) const;

 private:
  DosStatus CreateWith(const std::string& path, int flags, uint16_t function,
                       FileHandle* handle);
  void NoteFileSystem(FileHandle handle);

  uint64_t commits_ = 0;
  std::vector<bool> network_;  // by handle
};

// Maps errno to a DOS error number and its critical-error path. lock_call
// tells that errno came from a lock request (EACCES / EAGAIN are conflicts,
// EINVAL means the file system cannot lock). ENOENT gives file not found;
// the services that know the path turn it into path not found when the
// directory part is missing. errno 0 gives success.
DosStatus DosStatusFromErrno(int error_number, uint16_t function,
                             bool lock_call = false);

// The file services in force (HostFiles unless a test installed another).
FileService& Files();
void SetFiles(FileService* files);  // nullptr restores the host's

// Whole-file replacement and file time stamps (replace_file.cpp).

// Opens path for reading and writing through Files(). Linux refuses that
// for a running executable (ETXTBSY, which Files() reports as access
// denied): such a file, which this process could otherwise write, is
// opened for reading only and *running is set, so that the caller writes
// it through ReplaceFileContents. Any other failure is returned as is.
DosStatus OpenForPatching(const std::string& path, FileHandle* handle,
                          bool* running);

// Replaces the file at path (a symbolic link is followed to the real file)
// with contents in one step: writes them to a file under a unique
// temporary name in the same directory, gives it the permissions of the
// file it replaces (new files get kNewFilePermissions), flushes it and
// renames it over the original. Readers see the old file or the new one,
// never a part; on failure the original is unchanged and the temporary
// file removed. A disk that cannot take the contents is a failure.
DosStatus ReplaceFileContents(const std::string& path,
                              const std::string& contents);

// The file's last-write date and time in local time (seconds kept).
DosStatus GetFileDateTime(FileHandle handle, DateTime* stamp);
DosStatus SetFileDateTime(const std::string& path, const DateTime& stamp);

}  // namespace platform
