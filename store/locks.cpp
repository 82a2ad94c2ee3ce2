// File block locks. Outside network use every lock succeeds at once; the
// network lock states (unlocked, read-locked, write-locked) live in the
// descriptor's network lock record for the network services.
#include "store/file_block.h"
#include "store/store_state.h"

void LockFileBlock(FileBlock handle) {
  ResetStatus();
  (void)EnterFileBlock(handle);
}

void ReadLockFileBlock(FileBlock handle) {
  ResetStatus();
  (void)EnterFileBlock(handle);
}

void UnlockFileBlock(FileBlock handle) {
  ResetStatus();
  (void)EnterFileBlock(handle);
}
