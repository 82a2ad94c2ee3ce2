// The mail program's retry pattern around store calls: every call is
// repeated until files_ok accepts its outcome (a lock conflict waits 100 ms
// and repeats silently, a failure shows the system error window first).
#pragma once

#include "store/storage_errors.h"
#include "store/store.h"

namespace mail {

// Runs call, then again while files_ok(handle) refuses the outcome. The
// status of the last run is left for the caller to test.
template <typename Call>
void Repeat(FileBlock handle, Call call) {
  do {
    call();
  } while (!files_ok(handle));
}

// LockFileBlock, requested again every 100 ms until granted.
inline void LockUntilGranted(FileBlock handle) {
  Repeat(handle, [&] { LockFileBlock(handle); });
}

// UnlockFileBlock, repeated until it succeeds.
inline void UnlockUntilDone(FileBlock handle) {
  Repeat(handle, [&] { UnlockFileBlock(handle); });
}

}  // namespace mail
