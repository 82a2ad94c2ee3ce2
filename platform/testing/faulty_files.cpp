// FaultyFiles: chosen failures and simulated power loss over a file service.
#include "platform/testing/faulty_files.h"

#include <algorithm>
#include <random>

#include "platform/testing/processes.h"

namespace platform::testing {
namespace {

// Wraps another file service, inner_, and passes calls on unless a planned fault fails, shortens
// or kills them first. Faulted numbers the calls of each kind and applies the plan. Before a write
// or truncation, Remember saves the old bytes under the file's path; Commit discards these
// records, and PowerLoss uses those still left to undo changes. open_ keeps the path and position
// of each handle, so every successful operation that moves the position must update it. The
// wrapper's own housekeeping goes straight to inner_ and is neither counted nor faulted.
constexpr int64_t kSectorSize = 512;

DosStatus Ok(uint16_t function) {
  DosStatus status;
  status.function = function;
  return status;
}

}  // namespace

// n counts from the present: after 3 calls of this kind, n = 1 stores 4 and hits the next one.
// With sticky, all later calls of the kind fail as well.
void FaultyFiles::FailNth(FileCall call, uint64_t n, uint16_t error,
                          Critical critical, bool sticky) {
  faults_.push_back({call, calls(call) + n, sticky, false, false, error, critical, 0});
}

// The call still goes through, with its count cut to at most the given one. Only the read and
// write calls pass a count to Faulted, so other kinds are not affected.
void FaultyFiles::ShortNth(FileCall call, uint64_t n, uint32_t count) {
  faults_.push_back(
      {call, calls(call) + n, false, true, false, kDosOk, Critical::kNone, count});
}

void FaultyFiles::KillAtNth(FileCall call, uint64_t n) {
  faults_.push_back(
      {call, calls(call) + n, false, false, true, kDosOk, Critical::kNone, 0});
}

// Returns true when the call must fail, and only then fills failure; the caller returns it without
// touching inner_. Failed calls are counted too, so the numbering does not depend on the outcome.
bool FaultyFiles::Faulted(FileCall call, uint16_t function, DosStatus* failure,
                          uint32_t* count) {
  const uint64_t number = ++counts_[static_cast<size_t>(call)];
  for (const Fault& fault : faults_) {
    if (fault.call != call) continue;
    // A fault at 4 matches only call 4, or 4, 5, 6 and so on when sticky.
    if (number != fault.at && !(fault.sticky && number > fault.at)) continue;
    if (fault.kill) KillThisProcess();
    if (fault.is_short) {
      if (count) *count = std::min(*count, fault.short_count);
      // A shortened call goes on through the list, so another fault may shorten it further or
      // still fail it.
      continue;
    }
    *failure = Ok(function);
    failure->error = fault.error;
    failure->critical = fault.critical;
    return true;
  }
  return false;
}

// Counts undo records, one for each remembered change, not bytes.
size_t FaultyFiles::UnsyncedChanges(const std::string& path) const {
  auto found = unsynced_.find(path);
  return found == unsynced_.end() ? 0 : found->second.size();
}

// Must run before the change reaches inner_, while the old bytes can still be read. Handles
// missing from open_ and empty ranges leave no record.
void FaultyFiles::Remember(FileHandle handle, int64_t offset, int64_t length) {
  auto file = open_.find(handle);
  if (file == open_.end() || length <= 0) return;
  UndoRecord record{offset, std::string(), length, 0};
  if (!inner_.FileSize(handle, &record.size_before).ok()) return;
  // Only bytes that existed can be saved: 20 bytes written at 90 in a file of 100 keep 10, and a
  // write starting past the end keeps none.
  int64_t kept = std::clamp<int64_t>(record.size_before - offset, 0, length);
  record.old_bytes.resize(static_cast<size_t>(kept));
  uint32_t done = 0;
  DosStatus read = inner_.ReadAt(handle, offset, record.old_bytes.data(),
                                 static_cast<uint32_t>(kept), &done);
  // Puts the handle back where open_ says it is, so that the Write or Truncate that follows acts
  // at the right place even if ReadAt moved it.
  static_cast<void>(inner_.Seek(handle, file->second.position));
  // A partial copy could not restore the old state, so it is not recorded.
  if (read.ok() && done == kept) {
    unsynced_[file->second.path].push_back(std::move(record));
  }
}

void FaultyFiles::Log(FileCall call, FileHandle handle) {
  auto file = open_.find(handle);
  Log(call, file == open_.end() ? std::string() : file->second.path);
}

// kDrop undoes every recorded change; otherwise each sector-sized piece of a change is kept or
// reverted at random. The same seed and the same changes repeat the same choices.
void FaultyFiles::PowerLoss(Loss loss, uint32_t seed) {
  std::mt19937 random(seed);
  for (auto& [path, changes] : unsynced_) {
    FileHandle handle = kNoHandle;
    // A file that cannot be opened is skipped, and its records are dropped with the rest below.
    if (!inner_.Open(path, Access::kReadWrite, true, &handle).ok()) continue;
    uint32_t done = 0;
    // Newest first, so each undo meets the file as its change left it.
    for (auto change = changes.rbegin(); change != changes.rend(); ++change) {
      if (loss == Loss::kDrop) {
        static_cast<void>(inner_.WriteAt(
            handle, change->offset, change->old_bytes.data(),
            static_cast<uint32_t>(change->old_bytes.size()), &done));
        // Truncate cuts at the current position, hence the Seek. For 20 bytes written at 90 in a
        // file of 100, the 10 old bytes are back by now and this removes the 10 added ones.
        if (inner_.Seek(handle, change->size_before).ok()) {
          static_cast<void>(inner_.Truncate(handle));
        }
        continue;
      }
      // Pieces are measured from the start of the change, not of the file: 1200 bytes give 512,
      // 512 and 176.
      for (int64_t sector = 0; sector < change->length;
           sector += kSectorSize) {
        if (random() % 2 == 0) continue;  // this sector reached the disk
        int64_t size = std::min(kSectorSize, change->length - sector);
        // Starts as zeros, so the part of a reverted piece that lay beyond the old end of the file
        // is written as zeros and the file is not shortened.
        std::string old(static_cast<size_t>(size), '\0');
        int64_t known = std::clamp<int64_t>(
            static_cast<int64_t>(change->old_bytes.size()) - sector, 0, size);
        std::copy_n(change->old_bytes.begin() + sector, known, old.begin());
        static_cast<void>(inner_.WriteAt(handle, change->offset + sector,
                                         old.data(),
                                         static_cast<uint32_t>(size), &done));
      }
    }
    static_cast<void>(inner_.Close(handle));
  }
  // What the files hold now counts as being on disk, so a second PowerLoss does not undo it again.
  unsynced_.clear();
  for (auto& [handle, file] : open_) {
    static_cast<void>(inner_.Seek(handle, file.position));
  }
}

DosStatus FaultyFiles::Create(const std::string& path, FileHandle* handle) {
  return Created(path, kFnCreate, handle);
}

DosStatus FaultyFiles::CreateNew(const std::string& path, FileHandle* handle) {
  return Created(path, kFnCreateNew, handle);
}

// Create and CreateNew share one counter, and function tells them apart in the status and in the
// choice of the inner call.
DosStatus FaultyFiles::Created(const std::string& path, uint16_t function,
                               FileHandle* handle) {
  Log(FileCall::kCreate, path);
  DosStatus failure;
  if (Faulted(FileCall::kCreate, function, &failure)) {
    *handle = kNoHandle;
    return failure;
  }
  DosStatus status = function == kFnCreateNew ? inner_.CreateNew(path, handle)
                                              : inner_.Create(path, handle);
  if (status.ok()) {
    // The file starts afresh, so undo records of its earlier contents no longer apply.
    unsynced_.erase(path);
    open_[*handle] = {path, 0};
  }
  return status;
}

DosStatus FaultyFiles::Open(const std::string& path, Access access,
                            bool deny_none, FileHandle* handle) {
  DosStatus failure;
  uint16_t function = access == Access::kReadOnly ? kFnOpenRead
                                                  : kFnOpenReadWrite;
  // This changes only the function number in an injected failure; inner_ gets deny_none itself.
  if (deny_none) function |= 0x40;
  Log(FileCall::kOpen, path);
  if (Faulted(FileCall::kOpen, function, &failure)) {
    *handle = kNoHandle;
    return failure;
  }
  DosStatus status = inner_.Open(path, access, deny_none, handle);
  if (status.ok()) open_[*handle] = {path, 0};
  return status;
}

// An injected failure leaves the handle open and tracked, while a real attempt forgets it whatever
// the result. The undo records stay, because closing is not committing.
DosStatus FaultyFiles::Close(FileHandle handle) {
  Log(FileCall::kClose, handle);
  DosStatus failure;
  if (Faulted(FileCall::kClose, kFnClose, &failure)) return failure;
  DosStatus status = inner_.Close(handle);
  open_.erase(handle);
  return status;
}

DosStatus FaultyFiles::Read(FileHandle handle, void* buffer, uint32_t count,
                            uint32_t* done) {
  DosStatus failure;
  *done = 0;
  if (Faulted(FileCall::kRead, kFnRead, &failure, &count)) return failure;
  DosStatus status = inner_.Read(handle, buffer, count, done);
  if (auto file = open_.find(handle); file != open_.end()) {
    // Advances by what was really read, which may be less than count after a short read or at the
    // end of the file.
    file->second.position += *done;
  }
  return status;
}

DosStatus FaultyFiles::Write(FileHandle handle, const void* buffer,
                             uint32_t count, uint32_t* done) {
  DosStatus failure;
  *done = 0;
  if (Faulted(FileCall::kWrite, kFnWrite, &failure, &count)) return failure;
  auto file = open_.find(handle);
  // Runs after Faulted, so a shortened write remembers only the bytes it will really attempt.
  if (file != open_.end()) Remember(handle, file->second.position, count);
  DosStatus status = inner_.Write(handle, buffer, count, done);
  if (file != open_.end()) file->second.position += *done;
  return status;
}

// Shares the kRead counter with Read, so FailNth and ShortNth number both together; the tracked
// position does not move.
DosStatus FaultyFiles::ReadAt(FileHandle handle, int64_t offset, void* buffer,
                              uint32_t count, uint32_t* done) {
  DosStatus failure;
  *done = 0;
  if (Faulted(FileCall::kRead, kFnRead, &failure, &count)) return failure;
  return inner_.ReadAt(handle, offset, buffer, count, done);
}

// Counted together with Write under kWrite, and remembered at the given offset instead of the
// tracked position.
DosStatus FaultyFiles::WriteAt(FileHandle handle, int64_t offset,
                               const void* buffer, uint32_t count,
                               uint32_t* done) {
  DosStatus failure;
  *done = 0;
  if (Faulted(FileCall::kWrite, kFnWrite, &failure, &count)) return failure;
  Remember(handle, offset, count);
  return inner_.WriteAt(handle, offset, buffer, count, done);
}

DosStatus FaultyFiles::Seek(FileHandle handle, int64_t offset) {
  DosStatus failure;
  if (Faulted(FileCall::kSeek, kFnSeek, &failure)) return failure;
  DosStatus status = inner_.Seek(handle, offset);
  if (auto file = open_.find(handle); status.ok() && file != open_.end()) {
    file->second.position = offset;
  }
  return status;
}

DosStatus FaultyFiles::FileSize(FileHandle handle, int64_t* size) {
  DosStatus failure;
  if (Faulted(FileCall::kFileSize, kFnFileSize, &failure)) {
    *size = 0;
    return failure;
  }
  return inner_.FileSize(handle, size);
}

DosStatus FaultyFiles::Truncate(FileHandle handle) {
  DosStatus failure;
  // Has its own counter but reports the write function, as DOS truncates with a write of zero
  // bytes.
  if (Faulted(FileCall::kTruncate, kFnWrite, &failure)) return failure;
  auto file = open_.find(handle);
  int64_t size = 0;
  if (file != open_.end() && inner_.FileSize(handle, &size).ok()) {
    // The tail about to be cut is what must be saved: size 100 at position 60 remembers 40 bytes,
    // and at position 100 nothing.
    Remember(handle, file->second.position, size - file->second.position);
  }
  return inner_.Truncate(handle);
}

DosStatus FaultyFiles::Commit(FileHandle handle) {
  Log(FileCall::kCommit, handle);
  DosStatus failure;
  if (Faulted(FileCall::kCommit, kFnCommit, &failure)) return failure;
  DosStatus status = inner_.Commit(handle);
  if (auto file = open_.find(handle); status.ok() && file != open_.end()) {
    // Records are kept by path, so this also clears changes made through other handles to the same
    // file. After a failed commit they remain and can still be lost.
    unsynced_.erase(file->second.path);
  }
  return status;
}

// Leaves the undo records alone: they cover file contents, which only Commit settles.
DosStatus FaultyFiles::CommitDirectory(const std::string& directory) {
  Log(FileCall::kCommitDirectory, directory);
  DosStatus failure;
  if (Faulted(FileCall::kCommitDirectory, kFnCommit, &failure)) return failure;
  return inner_.CommitDirectory(directory);
}

DosStatus FaultyFiles::Lock(FileHandle handle, uint32_t offset,
                            uint32_t length, bool shared) {
  DosStatus failure;
  if (Faulted(FileCall::kLock, kFnLock, &failure)) return failure;
  return inner_.Lock(handle, offset, length, shared);
}

DosStatus FaultyFiles::Unlock(FileHandle handle, uint32_t offset,
                              uint32_t length) {
  DosStatus failure;
  if (Faulted(FileCall::kUnlock, kFnUnlock, &failure)) return failure;
  return inner_.Unlock(handle, offset, length);
}

DosStatus FaultyFiles::Delete(const std::string& path) {
  Log(FileCall::kDelete, path);
  DosStatus failure;
  if (Faulted(FileCall::kDelete, kFnDelete, &failure)) return failure;
  DosStatus status = inner_.Delete(path);
  // Without this, PowerLoss could apply the old records to a new file opened later under the same
  // name.
  if (status.ok()) unsynced_.erase(path);
  return status;
}

DosStatus FaultyFiles::Rename(const std::string& from, const std::string& to) {
  Log(FileCall::kRename, from);
  DosStatus failure;
  if (Faulted(FileCall::kRename, kFnRename, &failure)) return failure;
  DosStatus status = inner_.Rename(from, to);
  if (!status.ok()) return status;
  if (auto changes = unsynced_.extract(from)) {
    changes.key() = to;
    unsynced_.insert(std::move(changes));
  }
  // Handles opened under the old name must follow, or their later writes and commits would be
  // recorded under a path that no longer exists.
  for (auto& [handle, file] : open_) {
    if (file.path == from) file.path = to;
  }
  return status;
}

DosStatus FaultyFiles::GetAttributes(const std::string& path,
                                     bool* is_directory) {
  DosStatus failure;
  if (Faulted(FileCall::kGetAttributes, kFnGetAttributes, &failure)) {
    // The caller may pass null when it needs only the status.
    if (is_directory) *is_directory = false;
    return failure;
  }
  return inner_.GetAttributes(path, is_directory);
}

}  // namespace platform::testing
