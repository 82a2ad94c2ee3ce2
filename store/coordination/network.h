// Network use of the store: the station number and lock services of each
// network type, the dialog file's lock regions, and its coordination area
// (a marker and one station area per station telling which headers and
// indexes other stations changed).
//
// Dialog file in network use:
//   0            the lock byte (write lock, opening, repairing)
//   1            16-bit marker 2000
//   3 + s * d    the station area of station s (s = 0..M), d bytes: bit 0
//                the data header, bit i index i, bit k + 1 "something
//                changed"; every byte FFh is the all-changed set
// Regions locked: byte 0 (the write lock and every open); all areas
// (writers); the own area (readers). Far beyond the used area: the in-use
// byte (shared by every open), the station-number byte (exclusive), one
// byte of the data and index files locked like the read or write lock, and
// the data file's in-use byte beside it (a read-only open without a dialog
// file).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/files.h"
#include "store/coordination/shared_block.h"
#include "store/files/status_codes.h"

constexpr uint16_t kCoordinationMarker = 2000;
constexpr int kOpenLockAttempts = 1;
constexpr int kWriteLockAttempts = 3;
constexpr int kAllAreasAttempts = 41;
constexpr int kOwnAreaAttempts = 2;
constexpr uint32_t kLockRetryWaitMs = 50;
constexpr int kMaxStations = 50;

// The far bytes (offset 2^30 and up: no byte of any file lies there).
constexpr uint32_t kInUseLockOffset = 0x40000000;
constexpr uint32_t kStationLockOffset = kInUseLockOffset + 1;  // + station number
constexpr uint32_t kCacheLockOffset = kInUseLockOffset;        // data and index files
// The data file's in-use byte, held by a read-only open without a dialog file.
constexpr uint32_t kDataInUseLockOffset = kCacheLockOffset + 1;

// A station area's bits.
using AreaBits = std::vector<uint8_t>;

// Starts a network type: the station number and maximum number of stations
// into *station. 10310 when the type cannot start (no station number in
// 1..50; types 1 and 4 without the NetWare shell).
[[nodiscard]] StoreCode StartNetwork(uint8_t network_type, Station* station);

// True when the block's latest failing file call was a lock conflict, or a
// lock call found no working lock service.
bool LastFailureWasConflict(const Pager& d);
bool LastFailureWasNoLockService(const Pager& d);

// The regions of a file block's dialog file.
[[nodiscard]] StoreCode LockByteZero(SharedBlock& d, int attempts);
[[nodiscard]] StoreCode UnlockByteZero(SharedBlock& d);
[[nodiscard]] StoreCode LockAllAreas(SharedBlock& d, int attempts);
[[nodiscard]] StoreCode UnlockAllAreas(SharedBlock& d);
[[nodiscard]] StoreCode LockOwnArea(SharedBlock& d, int attempts);
[[nodiscard]] StoreCode UnlockOwnArea(SharedBlock& d);
// The far bytes of the data and index files, shared (read lock) or
// exclusive (write lock); an exclusive one replaces a shared one.
[[nodiscard]] StoreCode LockCacheBytes(SharedBlock& d, bool shared);
[[nodiscard]] StoreCode UnlockCacheBytes(SharedBlock& d);

// Size of the dialog file holding the coordination area.
int64_t CoordinationSize(const SharedBlock& d);
AreaBits AllChanged(const SharedBlock& d);

// Reads the own station area; *present is false when the dialog file holds
// no coordination area (empty, a journal, or the wrong size or marker).
[[nodiscard]] StoreCode ReadOwnArea(SharedBlock& d, bool* present, AreaBits* bits);
// Refreshes what the bits name: the own area is cleared in the file, the
// headers named are read again, and a changed index loses its cached pages
// and its cursor position. A failure leaves a refresh of everything pending.
[[nodiscard]] StoreCode Refresh(SharedBlock& d, const AreaBits& bits);
// Notifies the other stations: every other station's area gets the bits
// added (all-changed: set without reading), the own area is cleared, area 0
// keeps its value; the marker is written first.
[[nodiscard]] StoreCode Notify(SharedBlock& d, const AreaBits& bits);
// The journal left in the dialog file (if any) is replayed, then every
// header is read again and the cached pages dropped. REQUIRES: the write
// lock's regions are held (or byte 0 and a check that no area is held).
[[nodiscard]] StoreCode RepairAndRefreshAll(SharedBlock& d);

// The locks an open takes in network use before it reads anything: its
// station's byte (10303 while another station with the same number has the
// file block open) and byte 0 (one attempt), which keeps writers and
// repairers out.
[[nodiscard]] StoreCode LockForOpen(SharedBlock& d);
// An open's dialog file in network use, with byte 0 held: a fresh one gets
// its coordination area; one holding a journal is repaired once no station
// holds its area, and then gets it too.
[[nodiscard]] StoreCode EvaluateSharedDialog(SharedBlock& d, bool fresh);
