// File calls with DOS status recording and the DOS-failure translation table.
#include "store/file_io.h"

#include <algorithm>
#include <vector>

#include "store/store_state.h"

using platform::Critical;
using platform::DosStatus;
using platform::Files;

namespace {

// Carries out the store's file operations through the platform's file service and turns each DOS
// result into a store code. Every call's status passes through one checking step, which records it
// in the shared store state before translating it, so the state reflects successful calls as well
// as failures. Reads and writes are split into pieces and stop at the first piece that fails or
// comes back short. Callers own the handles and pass absolute offsets for each transfer.
constexpr uint32_t kMaxTransfer = 65520;

struct Translation {
  DosService service;
  uint16_t dos_error;
  StoreCode code;
};

// No pair of service and error occurs twice, so the order of rows does not matter. The service is
// part of the match because the same error can mean different codes: path not found gives
// kInvalidPathName on a create but kFileNotFound on an open.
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

// Records the call and gives its code.
StoreCode Checked(DosService service, const DosStatus& status) {
  NoteDosCall(status);
  if (status.ok()) return kStoreOk;
  return TranslateDosFailure(service, status);
}

}  // namespace

StoreCode TranslateDosFailure(DosService service, const DosStatus& status) {
  // Tested before the table, so a drive that is not ready gives its own code whatever DOS error
  // came with it.
  if (status.critical == Critical::kDriveNotReady) return kDriveNotReady;
  for (const Translation& t : kTranslations) {
    if (t.service == service && t.dos_error == status.error) return t.code;
  }
  // Pairs without a row end here, such as a lock conflict, DOS error 33.
  return kAccessNotPossible;
}

StoreCode CreateFile(const std::string& path, FileHandle* handle) {
  return Checked(DosService::kCreate, Files().Create(path, handle));
}

StoreCode OpenFile(const std::string& path, bool read_only, FileHandle* handle, bool deny_none) {
  const auto access = read_only ? platform::Access::kReadOnly : platform::Access::kReadWrite;
  return Checked(DosService::kOpen, Files().Open(path, access, deny_none, handle));
}

// Closing kNoHandle is a success without a DOS call, so closing twice does no harm. The handle is
// cleared even when the close fails, and cannot be used again by mistake.
StoreCode CloseFile(FileHandle* handle) {
  if (*handle == kNoHandle) return kStoreOk;
  const StoreCode code = Checked(DosService::kTransfer, Files().Close(*handle));
  *handle = kNoHandle;
  return code;
}

StoreCode DeleteFile(const std::string& path) {
  return Checked(DosService::kDelete, Files().Delete(path));
}

StoreCode ReadAt(FileHandle handle, int64_t offset, void* buffer, uint32_t count) {
  auto* bytes = static_cast<uint8_t*>(buffer);
  // A count of 150000 goes as 65520, 65520 and 18960 bytes. A count of 0 makes no call and
  // succeeds.
  while (count > 0) {
    const uint32_t piece = std::min(count, kMaxTransfer);
    uint32_t done = 0;
    const StoreCode code =
        Checked(DosService::kTransfer, Files().ReadAt(handle, offset, bytes, piece, &done));
    if (code != kStoreOk) return code;
    // DOS reports success here, so the shortfall has to be noted separately. Pieces read earlier
    // stay in the buffer.
    if (done < piece) {
      NoteShortTransfer();
      return kReadError;
    }
    offset += piece;
    bytes += piece;
    count -= piece;
  }
  return kStoreOk;
}

// Pieces written before a failure stay in the file; nothing is undone here.
StoreCode WriteAt(FileHandle handle, int64_t offset, const void* buffer, uint32_t count) {
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  while (count > 0) {
    const uint32_t piece = std::min(count, kMaxTransfer);
    uint32_t done = 0;
    const StoreCode code =
        Checked(DosService::kTransfer, Files().WriteAt(handle, offset, bytes, piece, &done));
    if (code != kStoreOk) return code;
    if (done < piece) {
      NoteShortTransfer();
      return kWriteError;
    }
    offset += piece;
    bytes += piece;
    count -= piece;
  }
  return kStoreOk;
}

StoreCode FileSizeOf(FileHandle handle, int64_t* size) {
  return Checked(DosService::kTransfer, Files().FileSize(handle, size));
}

StoreCode CommitFile(FileHandle handle) {
  return Checked(DosService::kTransfer, Files().Commit(handle));
}

StoreCode CommitFiles(std::initializer_list<FileHandle> handles) {
  std::vector<FileHandle> files;
  for (const FileHandle handle : handles) {
    if (handle != kNoHandle) files.push_back(handle);
  }
  // With no open handle there is no DOS call, and the recorded status stays as it was.
  if (files.empty()) return kStoreOk;
  return Checked(DosService::kTransfer, Files().CommitAll(files));
}

StoreCode TruncateAt(FileHandle handle, int64_t size) {
  StoreCode code = Checked(DosService::kTransfer, Files().Seek(handle, size));
  // The cut happens at the current file position, so a failed seek must prevent it; otherwise the
  // file would be cut at the wrong place.
  if (code == kStoreOk) code = Checked(DosService::kTransfer, Files().Truncate(handle));
  return code;
}

StoreCode LockByte(FileHandle handle, uint32_t offset, bool shared) {
  return Checked(DosService::kTransfer, Files().Lock(handle, offset, 1, shared));
}
