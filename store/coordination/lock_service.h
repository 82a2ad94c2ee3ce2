// The lock service of a file block in network use: taking, converting and
// releasing the write and read locks, each with the refresh of what other
// stations changed and, from the write lock, the write-out and notification.
#pragma once

#include "store/coordination/shared_block.h"
#include "store/files/status_codes.h"

// A lock that could not be had because another station holds it gives
// conflict_code; any other failure keeps its own code.
[[nodiscard]] StoreCode ConflictGives(const SharedBlock& d, StoreCode code,
                                      StoreCode conflict_code);

// Exclusive write lock (a held read lock is converted); 10330 while another
// station holds a lock.
[[nodiscard]] StoreCode TakeWriteLock(SharedBlock& d);
// Shared read lock, repairing first when the coordination area is missing.
[[nodiscard]] StoreCode TakeReadLock(SharedBlock& d);
[[nodiscard]] StoreCode ReleaseReadLock(SharedBlock& d);
// The write lock becomes a read lock after its write-back.
[[nodiscard]] StoreCode DowngradeToRead(SharedBlock& d);
// Releases the lock a station holds on the file block (write-back and
// notification first from the write lock); without one, writes out the
// single-user unit of a lock. kStoreOk when nothing is held.
[[nodiscard]] StoreCode ReleaseLock(SharedBlock& d);
