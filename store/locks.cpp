// The lock operations and the network entry rules of every operation, on
// the lock service. Outside network use every lock succeeds at once.
#include "store/coordination/lock_service.h"
#include "store/file_block.h"
#include "store/store_state.h"

void OperationRules::Enter(Access access) {
  if (access == Access::kWrite) {
    SetStoreError(kMustBeLocked);
    ok_ = false;
  } else if (access == Access::kRead && Coordinated(d_) && !d_.net.read_locked) {
    const StoreCode code = TakeReadLock(d_);
    if (code != kStoreOk) {
      SetStoreError(ConflictGives(d_, code, kLockPreventsRead));
      ok_ = false;
      return;
    }
    d_.net.read_lock_for_operation = took_read_lock_ = true;
  }
}

void OperationRules::Leave() {
  if (StoreError() == kAccessNotPossible && LastFailureWasConflict(d_)) {
    SetStoreError(kLockPreventsWrite);
  }
  if (!took_read_lock_) return;
  d_.net.read_lock_for_operation = false;
  if (ReleaseReadLock(d_) != kStoreOk && StoreOk()) SetStoreError(kReadUnlockFailed);
}

void LockFileBlock(FileBlock handle) {
  ResetStatus();
  Descriptor* d = EnterFileBlock(handle);
  if (d == nullptr) return;
  if (Coordinated(*d) && !d->net.write_locked) {
    const StoreCode code = TakeWriteLock(*d);
    if (code != kStoreOk) return SetStoreError(code);
  }
  // In save mode the calls up to the unlock form one unit.
  if (d->save_mode && !d->read_only) d->unit.Lock();
}

void ReadLockFileBlock(FileBlock handle) {
  ResetStatus();
  Descriptor* d = EnterFileBlock(handle);
  if (d == nullptr || !Coordinated(*d) || d->net.read_locked) return;
  if (d->net.write_locked) return SetStoreError(DowngradeToRead(*d));
  SetStoreError(ConflictGives(*d, TakeReadLock(*d), kReadLockFailed));
}

void UnlockFileBlock(FileBlock handle) {
  ResetStatus();
  Descriptor* d = EnterFileBlock(handle);
  if (d == nullptr || (!Coordinated(*d) && !d->unit.locked())) return;
  SetStoreError(ReleaseLock(*d));
}
