// File block locks in network use: the write lock (byte 0 and every station
// area), the read lock (the own station area), their conversions, the
// refresh at each lock and the notification at each release. The pages
// and headers are the pager's: a lock asks it to write out, drop or reload
// them.
#include "store/coordination/lock_service.h"

#include <algorithm>

#include "store/coordination/network.h"

StoreCode ConflictGives(const SharedBlock& d, StoreCode code, StoreCode conflict_code) {
  return code == kAccessNotPossible && LastFailureWasConflict(d) ? conflict_code : code;
}

namespace {

// Steps 2 and 3 of the write lock, with byte 0 and all areas held.
StoreCode RefreshForWrite(SharedBlock& d) {
  bool present = false;
  AreaBits bits;
  StoreCode code = ReadOwnArea(d, &present, &bits);
  if (code != kStoreOk) return code;
  if (present) {
    if (d.net.refresh_all_pending) bits = AllChanged(d);
    code = Refresh(d, bits);
  } else {
    code = RepairAndRefreshAll(d);
    if (code == kStoreOk && !d.save_mode) code = Notify(d, AllChanged(d));
  }
  if (code == kStoreOk && d.save_mode) code = ClearJournal(d);
  return code;
}

// Releases what the write lock holds, best effort; the first failure.
StoreCode ReleaseWriteRegions(SharedBlock& d) {
  StoreCode code = UnlockCacheBytes(d);
  const StoreCode areas = UnlockAllAreas(d);
  const StoreCode byte0 = UnlockByteZero(d);
  if (code == kStoreOk) code = areas;
  if (code == kStoreOk) code = byte0;
  return code;
}

// The write lock's regions: byte 0, every station area, then the far bytes

// of the data and index files; on failure none of them is held.
StoreCode TakeWriteRegions(SharedBlock& d) {
  StoreCode code = LockByteZero(d, kWriteLockAttempts);
  if (code != kStoreOk) return ConflictGives(d, code, kLockFailed);
  code = LockAllAreas(d, kAllAreasAttempts);
  if (code != kStoreOk) {
    code = ConflictGives(d, code, kLockFailed);
    (void)UnlockByteZero(d);
    return code;
  }
  code = LockCacheBytes(d, false);
  if (code != kStoreOk) (void)ReleaseWriteRegions(d);
  return code;
}

StoreCode ConvertReadToWrite(SharedBlock& d) {
  StoreCode code = LockByteZero(d, kOpenLockAttempts);
  if (code != kStoreOk) return ConflictGives(d, code, kLockFailed);
  if (UnlockOwnArea(d) != kStoreOk) {
    (void)UnlockByteZero(d);
    return kUnlockFailed;
  }
  code = LockAllAreas(d, kAllAreasAttempts);
  if (code != kStoreOk) {
    code = ConflictGives(d, code, kLockFailed);
    if (LockOwnArea(d, kOwnAreaAttempts) != kStoreOk) {
      (void)UnlockCacheBytes(d);
      d.net.read_locked = false;
      code = kUnlockFailed;
    }
    (void)UnlockByteZero(d);
    return code;
  }
  d.net.read_locked = false;
  d.net.write_locked = true;
  code = LockCacheBytes(d, false);
  if (code == kStoreOk && d.save_mode) code = ClearJournal(d);
  if (code != kStoreOk) {
    (void)ReleaseWriteRegions(d);
    d.net.write_locked = false;
  }
  return code;
}

// The marker is missing: repair under the write lock's regions, notify

// everyone, and end with the read lock.
StoreCode RepairForRead(SharedBlock& d) {
  StoreCode code = TakeWriteRegions(d);
  if (code != kStoreOk) return code;
  code = RepairAndRefreshAll(d);
  if (code == kStoreOk) code = Notify(d, AllChanged(d));
  if (code == kStoreOk && (code = UnlockAllAreas(d)) == kStoreOk) {
    code = LockOwnArea(d, kOwnAreaAttempts);
    if (code == kStoreOk) code = LockCacheBytes(d, true);
    if (code != kStoreOk) (void)UnlockOwnArea(d);
    (void)UnlockByteZero(d);
    if (code != kStoreOk) (void)UnlockCacheBytes(d);
    return code;
  }
  (void)ReleaseWriteRegions(d);
  return code;
}

void SetBit(AreaBits& bits, int bit) { bits[bit / 8] |= static_cast<uint8_t>(1u << (bit % 8)); }

// Writes back what changed under the write lock and tells the other

// stations; the data and index files are flushed before the lock goes.
StoreCode WriteBackAndNotify(SharedBlock& d) {
  if (d.read_only) return kStoreOk;
  const int keys = static_cast<int>(d.keys.size());
  AreaBits set;
  StoreCode code = kStoreOk;
  if (d.save_mode) {
    if ((code = d.unit.Unlock(d)) != kStoreOk) return code;
    // A journal left by a failed repair stays for the next lock to replay.
    bool left = false;
    if ((code = JournalLeft(d, &left)) != kStoreOk) return code;
    if (left) return kStoreOk;
    set = AllChanged(d);
  } else {
    if (!HasChanges(d)) return kStoreOk;
    set.assign(d.net.bytes_per_station, 0);
    SetBit(set, keys + 1);
    if (d.header_changed) SetBit(set, 0);
    for (int k = 1; k <= keys; ++k) {
      if (d.Key(k).changed) SetBit(set, k);
    }
    if ((code = WriteBackChanges(d)) != kStoreOk) return code;
  }
  if ((code = Notify(d, set)) != kStoreOk) return code;
  return FlushFiles(d);
}

}  // namespace
StoreCode TakeWriteLock(SharedBlock& d) {
  if (d.net.read_locked) {
    const StoreCode code = ConvertReadToWrite(d);
    if (code == kStoreOk) ClearChangedMarks(d);
    return code;
  }
  StoreCode code = TakeWriteRegions(d);
  if (code != kStoreOk) return code;
  code = RefreshForWrite(d);
  if (code != kStoreOk) {
    (void)ReleaseWriteRegions(d);
    return code;
  }
  d.net.write_locked = true;
  ClearChangedMarks(d);
  return kStoreOk;
}

StoreCode TakeReadLock(SharedBlock& d) {
  StoreCode code = LockOwnArea(d, kOwnAreaAttempts);
  if (code != kStoreOk) return code;
  code = LockCacheBytes(d, true);
  bool present = false;
  AreaBits bits;
  if (code == kStoreOk) code = ReadOwnArea(d, &present, &bits);
  if (code == kStoreOk && present) {
    if (d.net.refresh_all_pending) bits = AllChanged(d);
    code = Refresh(d, bits);
  }
  if (code != kStoreOk || !present) {
    (void)UnlockCacheBytes(d);
    (void)UnlockOwnArea(d);
    if (code != kStoreOk) return code;
    if (d.read_only) return kNoRepairReadOnly;
    if ((code = RepairForRead(d)) != kStoreOk) return code;
  }
  d.net.read_locked = true;
  return kStoreOk;
}

StoreCode ReleaseReadLock(SharedBlock& d) {
  (void)UnlockCacheBytes(d);
  if (UnlockOwnArea(d) != kStoreOk) return kUnlockFailed;
  d.net.read_locked = false;
  return kStoreOk;
}

StoreCode ReleaseWriteLock(SharedBlock& d) {
  StoreCode code = WriteBackAndNotify(d);
  if (code != kStoreOk) return code;
  d.net.write_locked = false;
  return ReleaseWriteRegions(d) == kStoreOk ? kStoreOk : kUnlockFailed;
}

StoreCode DowngradeToRead(SharedBlock& d) {
  StoreCode code = WriteBackAndNotify(d);
  if (code != kStoreOk) return code;
  if (UnlockAllAreas(d) != kStoreOk) return kReadLockFailed;
  if (LockOwnArea(d, kOwnAreaAttempts) != kStoreOk) {
    (void)LockAllAreas(d, kAllAreasAttempts);
    return kReadLockFailed;
  }
  (void)LockCacheBytes(d, true);
  d.net.write_locked = false;
  d.net.read_locked = true;
  return UnlockByteZero(d) == kStoreOk ? kStoreOk : kUnlockFailed;
}

StoreCode ReleaseLock(SharedBlock& d) {
  if (d.net.write_locked) return ReleaseWriteLock(d);
  if (d.net.read_locked) return ReleaseReadLock(d);
  // Single user: the unit of the lock is written out.
  return d.unit.Unlock(d);
}
