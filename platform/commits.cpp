// Commits on the host: one file, or several flushed at the same time.
#include <unistd.h>

#include <cerrno>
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
  if (handles.size() <= 1) return FileService::CommitAll(handles);
  commits_ += handles.size();
  std::vector<DosStatus> statuses(handles.size());
  std::vector<std::thread> helpers;
  helpers.reserve(handles.size() - 1);
  for (size_t i = 1; i < handles.size(); ++i) {
    try {
      helpers.emplace_back([&statuses, &handles, i] { statuses[i] = Flush(handles[i]); });
    } catch (const std::system_error&) {
      statuses[i] = Flush(handles[i]);  // no thread to be had: flushed here
    }
  }
  statuses[0] = Flush(handles[0]);
  for (std::thread& helper : helpers) helper.join();
  return InOrder(statuses);
}

}  // namespace platform
