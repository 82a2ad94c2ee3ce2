// Commits on the host: one file, or several flushed at the same time.
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/files.h"

namespace platform {
namespace {

DosStatus Flush(FileHandle handle) {
  while (fdatasync(handle) != 0) {
    if (errno != EINTR) return DosStatusFromErrno(errno, kFnCommit);
  }
  DosStatus status;
  status.function = kFnCommit;
  return status;
}

// A thread that flushes one file at a time for CommitAll, started at the
// first need and then waiting for the next, so that a unit's flushes pay
// no thread start (about 0.1 ms here, a tenth of a durable save). The
// thread is not carried into a forked child: the child starts its own, and
// the copy of the parent's helper is left untouched (children end by exec
// or _exit).
class FlushHelper {
 public:
  // The helper of this process; nullptr when no thread can be started.
  static FlushHelper* OfThisProcess() {
    static FlushHelper* helper = nullptr;
    static pid_t owner = 0;
    if (owner != getpid()) {
      owner = getpid();
      helper = nullptr;
      auto* started = new FlushHelper;
      try {
        std::thread([started] { started->Run(); }).detach();
        helper = started;
      } catch (const std::system_error&) {
        delete started;
      }
    }
    return helper;
  }

  void Start(FileHandle handle) {
    const std::lock_guard<std::mutex> lock(mutex_);
    handle_ = handle;
    pending_ = true;
    changed_.notify_all();
  }
  DosStatus Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return done_; });
    done_ = false;
    return status_;
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return pending_; });
      pending_ = false;
      const FileHandle handle = handle_;
      lock.unlock();
      const DosStatus status = Flush(handle);
      lock.lock();
      status_ = status;
      done_ = true;
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  FileHandle handle_ = kNoHandle;
  bool pending_ = false;
  bool done_ = false;
  DosStatus status_;
};

// The status the same commits made in order would report.
DosStatus InOrder(const std::vector<DosStatus>& statuses) {
  for (const DosStatus& status : statuses) {
    if (!status.ok()) return status;
  }
  return statuses.back();
}

}  // namespace

DosStatus FileService::CommitAll(std::span<const FileHandle> handles) {
  DosStatus status;
  status.function = kFnCommit;
  for (const FileHandle handle : handles) {
    status = Commit(handle);
    if (!status.ok()) break;
  }
  return status;
}

DosStatus HostFiles::Commit(FileHandle handle) {
  ++commits_;
  return Flush(handle);
}

DosStatus HostFiles::CommitAll(std::span<const FileHandle> handles) {
  FlushHelper* helper = handles.size() > 1 ? FlushHelper::OfThisProcess() : nullptr;
  if (helper == nullptr) return FileService::CommitAll(handles);
  commits_ += handles.size();
  std::vector<DosStatus> statuses(handles.size());
  helper->Start(handles[1]);
  statuses[0] = Flush(handles[0]);
  for (size_t i = 2; i < handles.size(); ++i) statuses[i] = Flush(handles[i]);
  statuses[1] = helper->Wait();
  return InOrder(statuses);
}

}  // namespace platform
