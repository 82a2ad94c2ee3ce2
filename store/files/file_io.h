// The store's file calls: each notes its DOS status in the caller's trail
// (when given one) and turns a failure into a store code through the
// translation table of its service. They touch no program-wide state.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "platform/files.h"
#include "store/files/dos_trail.h"
#include "store/files/status_codes.h"

using platform::FileHandle;
using platform::kNoHandle;

// The services of the translation table.
enum class DosService : uint8_t { kCreate, kOpen, kTransfer, kDelete, kRename };

// The store code of a failed call: drive not ready gives 10110; otherwise
// the service's table (create 3 -> 9900, 4 -> 9901; open 2, 3 -> 9903,
// 4 -> 9901, 12 -> 9908; close/seek/read/write/size 6 -> 9904; delete
// 2, 3 -> 9903; rename 2, 3 -> 9903, 17 -> 9900; anything else 10140).
[[nodiscard]] StoreCode TranslateDosFailure(DosService service, const platform::DosStatus& status);
// Notes a call made straight through the file services in trail (if any)
// and gives its code.
[[nodiscard]] StoreCode NotedCall(DosService service, const platform::DosStatus& status,
                                DosTrail* trail);

// All return kStoreOk or the code of the failure and note each DOS call in
// trail (nullptr: nowhere). Reads and writes go in pieces of at most 65520
// bytes; a short read gives 10070, a short write 10075, with no DOS error.
[[nodiscard]] StoreCode CreateFile(const std::string& path, FileHandle* handle,
                                   DosTrail* trail = nullptr);
// Creates a file that does not exist yet (5Bh). When it exists (another
// station created it first) *created is false, no handle is open and no
// DOS error is noted.
[[nodiscard]] StoreCode CreateNewFile(const std::string& path, FileHandle* handle, bool* created,
                                      DosTrail* trail = nullptr);
// deny_none: the deny-none sharing of network use (3D40h / 3D42h).
[[nodiscard]] StoreCode OpenFile(const std::string& path, bool read_only, FileHandle* handle,
                                 DosTrail* trail = nullptr, bool deny_none = false);
// Sets handle to kNoHandle.
[[nodiscard]] StoreCode CloseFile(FileHandle* handle, DosTrail* trail = nullptr);
[[nodiscard]] StoreCode DeleteFile(const std::string& path, DosTrail* trail = nullptr);
[[nodiscard]] StoreCode ReadAt(FileHandle handle, int64_t offset, void* buffer, uint32_t count,
                               DosTrail* trail = nullptr);
[[nodiscard]] StoreCode WriteAt(FileHandle handle, int64_t offset, const void* buffer,
                                uint32_t count, DosTrail* trail = nullptr);
[[nodiscard]] StoreCode FileSizeOf(FileHandle handle, int64_t* size, DosTrail* trail = nullptr);
[[nodiscard]] StoreCode CommitFile(FileHandle handle, DosTrail* trail = nullptr);
// Commits the files at the same time (kNoHandle entries are skipped), with
// the code and noted status of the same commits made in turn: those of the
// first that fails.
[[nodiscard]] StoreCode CommitFiles(std::initializer_list<FileHandle> handles,
                                    DosTrail* trail = nullptr);
// Cuts the file to size bytes.
[[nodiscard]] StoreCode TruncateAt(FileHandle handle, int64_t size, DosTrail* trail = nullptr);
// A one-byte lock far beyond the used area of a file (an in-use byte of
// the dialog or data file); a conflict gives 10140 with DOS error 33
// recorded.
[[nodiscard]] StoreCode LockByte(FileHandle handle, uint32_t offset, bool shared,
                                 DosTrail* trail = nullptr);
