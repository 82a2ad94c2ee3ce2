// File calls with DOS status noting and the DOS-failure translation table.
#include "store/files/file_io.h"

#include <algorithm>
#include <vector>

using platform::Critical;
using platform::DosStatus;
using platform::Files;

namespace {

// Performs file operations through the platform's service and returns a store code for each, while
// the details of the DOS calls collect in a trail object the caller supplies. One helper notes the
// status and translates it, and the operations route their calls through it. Because the trail
// keeps the first DOS error, a caller can run several operations with one trail and still see what
// went wrong first, although each return value describes its own operation. Without a trail the
// codes are the same and the DOS details are lost.
constexpr uint32_t kMaxTransfer = 65520;

struct Translation {
  DosService service;
  uint16_t dos_error;
  StoreCode code;
};

// A failure matches only if both service and error agree. DOS error 4 has rows for create and
// open, so on a delete it falls through to kAccessNotPossible.
constexpr Translation kTranslations[] = {
    {DosService::kCreate, platform::kDosPathNotFound, kInvalidPathName},
    {DosService::kCreate, platform::kDosTooManyOpenFiles, kTooManyOpenFiles},
    {DosService::kOpen, platform::kDosFileNotFound, kFileNotFound},
    {DosService::kOpen, platform::kDosPathNotFound, kFileNotFound},
    {DosService::kOpen, platform::kDosTooManyOpenFiles, kTooManyOpenFiles},
    {DosService::kOpen, platform::kDosInvalidAccess, kInvalidAccessCode},
    {DosService::kTransfer, platform::kDosInvalidHandle, kInvalidHandle},
    {DosService::kDelete, platform::kDosFileNotFound, kFileNotFound},
    {DosService::kDelete, platform::kDosPathNotFound, kFileNotFound},
    {DosService::kRename, platform::kDosFileNotFound, kFileNotFound},
    {DosService::kRename, platform::kDosPathNotFound, kFileNotFound},
    {DosService::kRename, platform::kDosNotSameDevice, kInvalidPathName},
};

}  // namespace

StoreCode NotedCall(DosService service, const DosStatus& status, DosTrail* trail) {
  // Successful calls are noted too, because the trail keeps the function word of the latest call
  // until an error or a short transfer fixes it.
  if (trail != nullptr) trail->Note(status);
  if (status.ok()) return kStoreOk;
  return TranslateDosFailure(service, status);
}

StoreCode TranslateDosFailure(DosService service, const DosStatus& status) {
  // This check must stay ahead of the table search, as the DOS error of such a failure could also
  // match a row.
  if (status.critical == Critical::kDriveNotReady) return kDriveNotReady;
  for (const Translation& t : kTranslations) {
    if (t.service == service && t.dos_error == status.error) return t.code;
  }
  return kAccessNotPossible;
}

StoreCode CreateFile(const std::string& path, FileHandle* handle, DosTrail* trail) {
  return NotedCall(DosService::kCreate, Files().Create(path, handle), trail);
}

StoreCode CreateNewFile(const std::string& path, FileHandle* handle, bool* created,
                        DosTrail* trail) {
  // The status is held back rather than passed on at once, so that an existing file can be told
  // apart before anything reaches the trail.
  const DosStatus status = Files().CreateNew(path, handle);
  *created = status.error != platform::kDosFileExists;
  // An existing file returns kStoreOk with *created false, so kStoreOk alone does not mean that
  // there is a handle to use.
  return *created ? NotedCall(DosService::kCreate, status, trail) : kStoreOk;
}

StoreCode OpenFile(const std::string& path, bool read_only, FileHandle* handle, DosTrail* trail,
                   bool deny_none) {
  const auto access = read_only ? platform::Access::kReadOnly : platform::Access::kReadWrite;
  return NotedCall(DosService::kOpen, Files().Open(path, access, deny_none, handle), trail);
}

// Takes a pointer so that the caller's handle becomes kNoHandle whatever the close returns; a
// repeated close is then a success that adds nothing to the trail.
StoreCode CloseFile(FileHandle* handle, DosTrail* trail) {
  if (*handle == kNoHandle) return kStoreOk;
  const StoreCode code = NotedCall(DosService::kTransfer, Files().Close(*handle), trail);
  *handle = kNoHandle;
  return code;
}

StoreCode DeleteFile(const std::string& path, DosTrail* trail) {
  return NotedCall(DosService::kDelete, Files().Delete(path), trail);
}

StoreCode ReadAt(FileHandle handle, int64_t offset, void* buffer, uint32_t count,
                 DosTrail* trail) {
  auto* bytes = static_cast<uint8_t*>(buffer);
  // Offset, buffer and remaining count move together by the piece just done. For 70000 bytes at
  // offset 100 the second piece is 4480 bytes at offset 65620.
  while (count > 0) {
    const uint32_t piece = std::min(count, kMaxTransfer);
    uint32_t done = 0;
    const StoreCode code =
        NotedCall(DosService::kTransfer, Files().ReadAt(handle, offset, bytes, piece, &done), trail);
    if (code != kStoreOk) return code;
    // NotedCall has just noted a success, so the trail is told of the shortfall separately; its
    // function word then stays that of this read unless a DOS error follows.
    if (done < piece) {
      if (trail != nullptr) trail->NoteShortTransfer();
      return kReadError;
    }
    offset += piece;
    bytes += piece;
    count -= piece;
  }
  return kStoreOk;
}

// Not all or nothing: when a later piece fails, the earlier ones are already in the file.
StoreCode WriteAt(FileHandle handle, int64_t offset, const void* buffer, uint32_t count,
                  DosTrail* trail) {
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  while (count > 0) {
    const uint32_t piece = std::min(count, kMaxTransfer);
    uint32_t done = 0;
    const StoreCode code =
        NotedCall(DosService::kTransfer, Files().WriteAt(handle, offset, bytes, piece, &done), trail);
    if (code != kStoreOk) return code;
    if (done < piece) {
      if (trail != nullptr) trail->NoteShortTransfer();
      return kWriteError;
    }
    offset += piece;
    bytes += piece;
    count -= piece;
  }
  return kStoreOk;
}

StoreCode FileSizeOf(FileHandle handle, int64_t* size, DosTrail* trail) {
  return NotedCall(DosService::kTransfer, Files().FileSize(handle, size), trail);
}

StoreCode CommitFile(FileHandle handle, DosTrail* trail) {
  return NotedCall(DosService::kTransfer, Files().Commit(handle), trail);
}

StoreCode CommitFiles(std::initializer_list<FileHandle> handles, DosTrail* trail) {
  std::vector<FileHandle> files;
  for (const FileHandle handle : handles) {
    // Leaving out kNoHandle lets callers list files that may not be open, such as a missing dialog
    // file.
    if (handle != kNoHandle) files.push_back(handle);
  }
  if (files.empty()) return kStoreOk;
  return NotedCall(DosService::kTransfer, Files().CommitAll(files), trail);
}

StoreCode TruncateAt(FileHandle handle, int64_t size, DosTrail* trail) {
  // The seek sets the position at which the truncate cuts, so the truncate runs only if the seek
  // succeeded.
  StoreCode code = NotedCall(DosService::kTransfer, Files().Seek(handle, size), trail);
  if (code == kStoreOk) code = NotedCall(DosService::kTransfer, Files().Truncate(handle), trail);
  return code;
}

// Locks exactly one byte. A conflict has no row for kTransfer and so gives kAccessNotPossible; the
// trail's last_critical tells the caller what kind of failure it was.
StoreCode LockByte(FileHandle handle, uint32_t offset, bool shared, DosTrail* trail) {
  return NotedCall(DosService::kTransfer, Files().Lock(handle, offset, 1, shared), trail);
}
