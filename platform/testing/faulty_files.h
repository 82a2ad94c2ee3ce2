// A file service wrapper for crash tests: fails chosen calls and simulates
// power loss by undoing what no Commit has made durable.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/files.h"

namespace platform::testing {

enum class FileCall : uint8_t {
  kCreate, kOpen, kClose, kRead, kWrite, kSeek, kFileSize, kTruncate,
  kCommit, kCommitDirectory, kLock, kUnlock, kDelete, kRename,
  kGetAttributes, kCount
};

// Passes every call to the inner service unless a fault is armed for it.
// Create and CreateNew are both calls of the create kind.
// Faults count calls of one kind from the moment they are armed: n = 1 is
// the next call of that kind. A failed call never reaches the inner service.
// ReadAt and WriteAt are one call of the read and write kind, as on the host.
//
// The calls that create, open, commit, close, delete or rename a file, and
// the directory commits, are logged in order with the path they concern
// (a rename with its old name), so tests can check what happened first.
//
// Power loss: each write and truncation not yet followed by a Commit of the
// same file is remembered (with the bytes it replaced); PowerLoss undoes
// them. Creating, deleting and renaming count as durable at once. Files are
// told apart by the path they were opened with.
class FaultyFiles : public FileService {
 public:
  explicit FaultyFiles(FileService& inner) : inner_(inner) {}

  // The n-th call of this kind fails with the DOS error; sticky makes every
  // later call of the kind fail too (a disk that has gone away).
  void FailNth(FileCall call, uint64_t n, uint16_t error,
               Critical critical = Critical::kNone, bool sticky = false);
  // The n-th read or write moves at most count bytes and reports no error.
  void ShortNth(FileCall call, uint64_t n, uint32_t count);
  // The n-th call of the kind ends this process with SIGKILL before it
  // reaches the inner service, as a kill at that very call would (for a
  // ChildProcess).
  void KillAtNth(FileCall call, uint64_t n);
  void ClearFaults() { faults_.clear(); }
  // Calls of this kind so far, failed ones included.
  uint64_t calls(FileCall call) const {
    return counts_[static_cast<size_t>(call)];
  }

  enum class Loss {
    kDrop,  // every uncommitted write and truncation is undone
    kTear,  // each 512-byte sector of each such write survives or not at
            // random (seeded); lost sectors past the old end read as zeros
  };
  void PowerLoss(Loss loss = Loss::kDrop, uint32_t seed = 1);
  // Uncommitted writes and truncations remembered for path.
  size_t UnsyncedChanges(const std::string& path) const;

  struct LoggedCall {
    FileCall call;
    std::string path;
    bool operator==(const LoggedCall&) const = default;
  };
  const std::vector<LoggedCall>& log() const { return log_; }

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
  DosStatus CommitDirectory(const std::string& directory) override;
  DosStatus Lock(FileHandle handle, uint32_t offset, uint32_t length,
                 bool shared) override;
  DosStatus Unlock(FileHandle handle, uint32_t offset,
                   uint32_t length) override;
  DosStatus Delete(const std::string& path) override;
  DosStatus Rename(const std::string& from, const std::string& to) override;
  DosStatus GetAttributes(const std::string& path,
                          bool* is_directory) override;
  void DropCache(FileHandle handle) override { inner_.DropCache(handle); }
  DosStatus ReadAt(FileHandle handle, int64_t offset, void* buffer,
                   uint32_t count, uint32_t* done) override;
  DosStatus WriteAt(FileHandle handle, int64_t offset, const void* buffer,
                    uint32_t count, uint32_t* done) override;

 private:
  struct Fault {
    FileCall call;
    uint64_t at;  // value of the call's counter that triggers it
    bool sticky;
    bool is_short;
    bool kill;
    uint16_t error;
    Critical critical;
    uint32_t short_count;
  };
  // How to undo one change: put back the bytes it replaced at offset and
  // give the file its former size.
  struct UndoRecord {
    int64_t offset;
    std::string old_bytes;
    int64_t length;  // bytes the change touched from offset
    int64_t size_before;
  };
  struct OpenFile {
    std::string path;
    int64_t position = 0;
  };

  // Counts the call; a failure to report when a fault is due. A due short
  // transfer lowers *count instead.
  bool Faulted(FileCall call, uint16_t function, DosStatus* failure,
               uint32_t* count = nullptr);
  // The create calls, told apart by their function word.
  DosStatus Created(const std::string& path, uint16_t function, FileHandle* handle);
  // Remembers what a change of length bytes at offset is about to replace.
  void Remember(FileHandle handle, int64_t offset, int64_t length);
  void Log(FileCall call, const std::string& path) { log_.push_back({call, path}); }
  void Log(FileCall call, FileHandle handle);

  FileService& inner_;
  std::array<uint64_t, static_cast<size_t>(FileCall::kCount)> counts_{};
  std::vector<Fault> faults_;
  std::map<FileHandle, OpenFile> open_;
  std::map<std::string, std::vector<UndoRecord>> unsynced_;
  std::vector<LoggedCall> log_;
};

}  // namespace platform::testing
