// Network types, lock services, and the dialog file's coordination area.
#include "store/coordination/network.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/netware.h"
#include "store/files/file_io.h"
#include "support/layout.h"
#include "support/station.h"

using platform::Critical;
using platform::DosStatus;
using platform::ShellRegisters;

namespace {

// NetWare shell functions and their register values.
constexpr uint8_t kGetConnectionNumber = 0xDC;
constexpr uint8_t kSetErrorMode = 0xDD;
constexpr uint8_t kServerServices = 0xE3;
constexpr uint8_t kServerInformation = 0x11;
constexpr uint8_t kLogPhysicalRecord = 0xBC;
constexpr uint8_t kClearPhysicalRecord = 0xBE;
constexpr uint8_t kLockExclusive = 1;  // AL of BCh: log and lock
// This length leaves out the two-byte length word in front of the reply, which is why the buffer
// in ServerMaxStations is 2 bytes longer.
constexpr uint16_t kServerInfoReply = 139;
constexpr size_t kMaxConnectionsOffset = 52;  // in the reply, big-endian
// Upper bound for the own-area read done in one go, and the basis for how many whole station areas
// Notify handles per step.
constexpr size_t kAreaChunk = 512;

constexpr uint8_t kNetWare = 1;
constexpr uint8_t kMsNet = 2;
constexpr uint8_t kMsNetMachine = 3;
constexpr uint8_t kCbisNet = 4;

// Zero is out of range on purpose: StationFromHostName returns it when the name gives no usable
// number.
bool ValidStation(int station) { return station >= 1 && station <= kMaxStations; }

uint8_t ConnectionNumber() {
  ShellRegisters registers;
  registers.ax = uint16_t{kGetConnectionNumber} << 8;
  platform::TheShell().Call(kGetConnectionNumber, registers, nullptr, nullptr);
  return registers.al();
}

// The server's maximum number of connections, capped at 50; 50 when the
// call fails.
uint16_t ServerMaxStations() {
  // The request starts with its own length, low byte first: 1, 0 announces the single subfunction
  // byte that follows.
  const uint8_t request[] = {1, 0, kServerInformation};
  std::array<uint8_t, 2 + kServerInfoReply> reply{};
  // The reply buffer must carry its capacity in its first word before the call.
  PutLe16(reply.data(), kServerInfoReply);
  ShellRegisters registers;
  registers.ax = uint16_t{kServerServices} << 8;
  platform::TheShell().Call(kServerServices, registers, request, reply.data());
  if (registers.al() != 0) return kMaxStations;
  // High byte first, unlike the length words: bytes 1 and 44 give 300, which the cap then turns
  // into 50.
  const int connections = reply[kMaxConnectionsOffset] << 8 | reply[kMaxConnectionsOffset + 1];
  return static_cast<uint16_t>(std::min(connections, kMaxStations));
}

void SetErrorModeZero() {
  ShellRegisters registers;
  registers.ax = uint16_t{kSetErrorMode} << 8;
  registers.dx = 0;  // DL: error mode 0
  platform::TheShell().Call(kSetErrorMode, registers, nullptr, nullptr);
}

// The decimal digits at the end of the host name, trailing blanks removed.
int StationFromHostName() {
  // Only digits at the very end count: "PC-LAB07" gives 7, "WS12A" gives 0.
  std::string name = platform::TheEnvironment().HostName();
  while (!name.empty() && name.back() == ' ') name.pop_back();
  size_t start = name.size();
  while (start > 0 && std::isdigit(static_cast<unsigned char>(name[start - 1]))) --start;
  const std::string digits = name.substr(start);
  // At most four digits keeps stoi far from overflow; too large a number such as 9999 is turned
  // down later by StartNetwork.
  if (digits.empty() || digits.size() > 4) return 0;
  return std::stoi(digits);
}

bool NetWareLocks(const SharedBlock& d) { return d.station.network_type == kNetWare; }

// Offset and length are each split into two words, high word first: offset 0x12345 goes out as CX
// = 1 and DX = 0x2345.
ShellRegisters RegionRegisters(uint8_t function, platform::FileHandle handle, uint32_t offset,
                               uint32_t length) {
  ShellRegisters registers;
  registers.ax = uint16_t{function} << 8;
  registers.bx = static_cast<uint16_t>(handle);
  registers.cx = static_cast<uint16_t>(offset >> 16);
  registers.dx = static_cast<uint16_t>(offset);
  registers.si = static_cast<uint16_t>(length >> 16);
  registers.di = static_cast<uint16_t>(length);
  return registers;
}

// One lock or unlock call of the network type's service.
StoreCode RegionCall(SharedBlock& d, bool lock, platform::FileHandle handle, uint32_t offset,
                     uint32_t length) {
  if (NetWareLocks(d)) {
    ShellRegisters registers =
        RegionRegisters(lock ? kLogPhysicalRecord : kClearPhysicalRecord, handle, offset, length);
    if (lock) registers.ax |= kLockExclusive;  // BP = 0: no timeout
    // Kept before the call because the shell returns its result in AL, which overwrites part of
    // the function value that the trail records.
    const uint16_t function = registers.ax;
    platform::TheShell().Call(lock ? kLogPhysicalRecord : kClearPhysicalRecord, registers,
                              nullptr, nullptr);
    DosStatus status{platform::kDosOk, function, Critical::kNone};
    // Any non-zero result is recorded as a lock conflict, since that mark is what
    // LastFailureWasConflict tests and what makes LockRegion try again.
    if (registers.al() != 0) {
      status.error = platform::kDosLockViolation;
      status.critical = Critical::kLockConflict;
    }
    d.trail->Note(status);
    return status.ok() ? kStoreOk : kAccessNotPossible;
  }
  const DosStatus status = lock ? platform::Files().Lock(handle, offset, length, false)
                                : platform::Files().Unlock(handle, offset, length);
  // Noted before the translation, so that callers can still ask the trail whether the failure was
  // a conflict after the code has become a general one.
  d.trail->Note(status);
  if (status.ok()) return kStoreOk;
  return TranslateDosFailure(DosService::kTransfer, status);
}

uint32_t AreaLength(const SharedBlock& d) { return d.net.bytes_per_station; }
// The 3 skips the lock byte and the marker. Area 0 comes first, so station 5 with 2-byte areas
// starts at 3 + 5 * 2 = 13.
uint32_t OwnAreaOffset(const SharedBlock& d) {
  return 3 + uint32_t{d.station.number} * AreaLength(d);
}

bool IsAllChanged(const AreaBits& bits) {
  return std::all_of(bits.begin(), bits.end(), [](uint8_t b) { return b == 0xFF; });
}
// Bits count from the low end of each byte: bit 10 is bit 2 of byte 1. The caller keeps bit below
// 8 times the area length.
bool BitSet(const AreaBits& bits, int bit) {
  return (bits[bit / 8] >> (bit % 8) & 1) != 0;
}

}  // namespace

// Writes *out only on success, so a failed start leaves the caller's station as it was.
StoreCode StartNetwork(uint8_t network_type, Station* out) {
  int station = 0;
  uint16_t max_stations = kMaxStations;
  switch (network_type) {
    case 0:
      *out = Station{};
      return kStoreOk;
    case kNetWare:
    case kCbisNet:
      station = ConnectionNumber();
      if (!ValidStation(station)) return kNetworkInitError;
      if (network_type == kNetWare) {
        // A server limit below 50 shrinks the coordination area, and a station number above that
        // limit is refused below because it would have no area there.
        max_stations = ServerMaxStations();
        SetErrorModeZero();
      }
      break;
    case kMsNet:
      station = support::WorkstationNumber();
      break;
    case kMsNetMachine:
      station = StationFromHostName();
      break;
    default:
      return kNetworkInitError;
  }
  // A station needs its own area in the coordination area.
  if (!ValidStation(station) || station > max_stations) return kNetworkInitError;
  *out = Station{network_type, static_cast<uint16_t>(station), max_stations};
  return kStoreOk;
}

// Looks at the trail's latest state, so ask before another file call is noted. TakeWriteRegions
// therefore maps its code through ConflictGives before it unlocks byte 0.
bool LastFailureWasConflict(const Pager& d) {
  return d.trail->last_critical == Critical::kLockConflict;
}
bool LastFailureWasNoLockService(const Pager& d) {
  return d.trail->last_critical == Critical::kNoLockService;
}

namespace {

// A region of the dialog file through the network type's lock service:
// up to attempts tries, kLockRetryWaitMs apart, with one more wait after the
// last when wait_after_last (only conflicts are tried again). A conflict
// gives 10140.
StoreCode LockRegion(SharedBlock& d, uint32_t offset, uint32_t length, int attempts,
                     bool wait_after_last = false) {
  // Conflicts that a later attempt overcomes leave no DOS error behind for
  // a later failure of the operation to be reported with.
  const DosTrail before = *d.trail;
  // Leaves only through the returns, so the region is tried at least once whatever attempts says.
  for (int attempt = 1;; ++attempt) {
    const StoreCode code = RegionCall(d, true, d.dialog, offset, length);
    if (code == kStoreOk && attempt > 1) *d.trail = before;
    if (code == kStoreOk || !LastFailureWasConflict(d)) return code;
    // Three attempts without the final wait pause twice, 100 ms in all; the 41 attempts of
    // LockAllAreas pause after each one, 2050 ms in all.
    if (attempt < attempts || wait_after_last) platform::TheClock().Delay(kLockRetryWaitMs);
    if (attempt >= attempts) return code;
  }
}

StoreCode UnlockRegion(SharedBlock& d, uint32_t offset, uint32_t length) {
  return RegionCall(d, false, d.dialog, offset, length);
}

// The host's own byte-range lock of one byte (the far bytes).
StoreCode LockFarByte(SharedBlock& d, platform::FileHandle handle, uint32_t offset, bool shared) {
  // Does not pass through RegionCall, so the far bytes get a host lock even when the network type
  // sends its regions to the NetWare shell.
  return LockByte(handle, offset, shared, d.trail);
}

StoreCode UnlockFarByte(SharedBlock& d, platform::FileHandle handle, uint32_t offset) {
  return NotedCall(DosService::kTransfer, platform::Files().Unlock(handle, offset, 1), d.trail);
}

}  // namespace

StoreCode LockByteZero(SharedBlock& d, int attempts) { return LockRegion(d, 0, 1, attempts); }
StoreCode UnlockByteZero(SharedBlock& d) { return UnlockRegion(d, 0, 1); }
StoreCode LockAllAreas(SharedBlock& d, int attempts) {
  // The areas wait after each failure, the last one included.
  return LockRegion(d, 3, d.net.station_area_length, attempts, true);
}
// Must name exactly the region that LockAllAreas took; a DOS unlock does not release part of a
// locked range.
StoreCode UnlockAllAreas(SharedBlock& d) {
  return UnlockRegion(d, 3, d.net.station_area_length);
}
// Own areas of different stations do not overlap, so readers coexist, but each lies inside the
// all-areas region and so keeps a writer out. ConvertReadToWrite gives up the own area first for
// the same reason.
StoreCode LockOwnArea(SharedBlock& d, int attempts) {
  return LockRegion(d, OwnAreaOffset(d), AreaLength(d), attempts);
}
StoreCode UnlockOwnArea(SharedBlock& d) {
  return UnlockRegion(d, OwnAreaOffset(d), AreaLength(d));
}

// Both bytes or neither: if the index file's byte cannot be had, the data file's byte is released
// and the index failure is returned. Without an index file the data byte alone is enough.
StoreCode LockCacheBytes(SharedBlock& d, bool shared) {
  if (d.read_only) shared = true;
  StoreCode code = LockFarByte(d, d.data, kCacheLockOffset, shared);
  if (code == kStoreOk && d.index != kNoHandle) {
    code = LockFarByte(d, d.index, kCacheLockOffset, shared);
    if (code != kStoreOk) (void)UnlockFarByte(d, d.data, kCacheLockOffset);
  }
  return code;
}

// The index byte is unlocked even if the data byte failed; the first failure is the one reported.
StoreCode UnlockCacheBytes(SharedBlock& d) {
  StoreCode code = UnlockFarByte(d, d.data, kCacheLockOffset);
  if (d.index != kNoHandle) {
    const StoreCode index = UnlockFarByte(d, d.index, kCacheLockOffset);
    if (code == kStoreOk) code = index;
  }
  return code;
}

// With 50 stations and 1-byte areas this is 3 + 51 = 54. Another size means the file holds no
// valid coordination area.
int64_t CoordinationSize(const SharedBlock& d) {
  return 3 + int64_t{d.net.station_area_length};
}

AreaBits AllChanged(const SharedBlock& d) { return AreaBits(AreaLength(d), 0xFF); }

// A missing area is not an error: the result is kStoreOk with *present false, and the caller
// decides on a repair. A failing call returns its own code.
StoreCode ReadOwnArea(SharedBlock& d, bool* present, AreaBits* bits) {
  *present = false;
  int64_t size = 0;
  StoreCode code = FileSizeOf(d.dialog, &size, d.trail);
  if (code != kStoreOk || size != CoordinationSize(d)) return code;
  const uint32_t end = OwnAreaOffset(d) + AreaLength(d);
  std::vector<uint8_t> bytes;
  // Station 10 with 1-byte areas ends at 14, so one read fetches marker and area together. Past
  // 512 bytes they are read separately, into a buffer with the same layout, so the offsets below
  // hold for both.
  if (end <= kAreaChunk) {
    bytes.resize(end);
    code = ReadAt(d.dialog, 0, bytes.data(), end, d.trail);
  } else {
    bytes.resize(3);
    code = ReadAt(d.dialog, 0, bytes.data(), 3, d.trail);
    if (code == kStoreOk) {
      bytes.resize(end);
      code = ReadAt(d.dialog, OwnAreaOffset(d), &bytes[OwnAreaOffset(d)], AreaLength(d), d.trail);
    }
  }
  if (code != kStoreOk) return code;
  if (GetLe16(&bytes[1]) != kCoordinationMarker) return kStoreOk;
  *present = true;
  bits->assign(bytes.begin() + OwnAreaOffset(d), bytes.end());
  return kStoreOk;
}

StoreCode Refresh(SharedBlock& d, const AreaBits& bits) {
  const int keys = static_cast<int>(d.keys.size());
  // The bit after the last index tells whether anything changed at all: with 3 keys it is bit 4,
  // and while it is clear the other bits are not looked at.
  if (!BitSet(bits, keys + 1)) return kStoreOk;
  // Set before the area is cleared, because the zeros wipe out the file's record of what changed.
  // If a reload then fails, the next lock sees this flag and refreshes everything.
  d.net.refresh_all_pending = true;
  StoreCode code = kStoreOk;
  // A read-only block cannot clear its area, so the bits stay and a later lock reloads the same
  // headers again.
  if (!d.read_only) {
    const AreaBits zeros(AreaLength(d), 0);
    code = WriteAt(d.dialog, OwnAreaOffset(d), zeros.data(), AreaLength(d), d.trail);
  }
  for (int b = 0; b <= keys && code == kStoreOk; ++b) {
    if (!BitSet(bits, b)) continue;
    // The pager reads the header again and drops the key's pages; the
    // key's position is gone with them.
    code = ReloadHeader(d, b);
    if (code == kStoreOk && b > 0) d.Cursor(b).Invalidate();
  }
  if (code == kStoreOk) d.net.refresh_all_pending = false;
  return code;
}

// Adds bits by read, change and write without taking a lock itself. Callers hold the write lock's
// regions, or byte 0 during an open; otherwise two stations could lose each other's bits.
StoreCode Notify(SharedBlock& d, const AreaBits& bits) {
  const uint32_t area = AreaLength(d);
  // One more than the number of stations, because area 0 exists though no station uses it.
  const uint32_t stations = d.station.max_stations + 1u;
  // Whole areas only: 2-byte areas go 256 at a time, and an area above 512 bytes still goes one at
  // a time.
  const uint32_t per_chunk = std::max<uint32_t>(1, kAreaChunk / area);
  const bool all = IsAllChanged(bits);
  for (uint32_t first = 0; first < stations; first += per_chunk) {
    const uint32_t count = std::min(per_chunk, stations - first);
    std::vector<uint8_t> chunk(size_t{count} * area, 0);
    const uint32_t offset = 3 + first * area;
    StoreCode code = kStoreOk;
    if (!all && (code = ReadAt(d.dialog, offset, chunk.data(), count * area, d.trail)) != kStoreOk) {
      return code;
    }
    for (uint32_t s = first; s < first + count; ++s) {
      uint8_t* own = &chunk[size_t{s - first} * area];
      // This station made the changes itself and has nothing to pick up.
      if (s == d.station.number) {
        std::fill(own, own + area, 0);
      } else if (s != 0) {
        // Or-ing keeps earlier news that the station has not yet read: 0x02 in the file and 0x11
        // now give 0x13.
        for (uint32_t i = 0; i < area; ++i) own[i] |= bits[i];
      }
    }
    // The first chunk gets the marker put in front of its areas, so it is written from offset 1
    // and the areas still land at offset 3.
    if (first == 0) {
      chunk.insert(chunk.begin(), {0, 0});
      PutLe16(chunk.data(), kCoordinationMarker);
      code = WriteAt(d.dialog, 1, chunk.data(), static_cast<uint32_t>(chunk.size()), d.trail);
    } else {
      code = WriteAt(d.dialog, offset, chunk.data(), static_cast<uint32_t>(chunk.size()), d.trail);
    }
    if (code != kStoreOk) return code;
  }
  return kStoreOk;
}

StoreCode RepairAndRefreshAll(SharedBlock& d) {
  // Stays set if the repair fails, so that the next lock does not rely on headers and pages that
  // may be half renewed.
  d.net.refresh_all_pending = true;
  const StoreCode code = RepairFileBlock(d);
  if (code != kStoreOk) return code;
  // The headers were read anew: every cursor starts afresh.
  d.cursors.assign(d.keys.size(), KeyCursor{});
  d.net.refresh_all_pending = false;
  return kStoreOk;
}

StoreCode LockForOpen(SharedBlock& d) {
  // Each station number has its own byte: station 7 locks 0x40000008. A conflict here therefore
  // means that the number is already in use on this file block.
  const uint32_t station_byte = kStationLockOffset + d.station.number;
  StoreCode code = LockByte(d.dialog, station_byte, false, d.trail);
  if (code != kStoreOk) {
    if (code == kAccessNotPossible && LastFailureWasConflict(d)) return kOutOfStationNumbers;
    return code;
  }
  code = LockByteZero(d, kOpenLockAttempts);
  // Set only once byte 0 is really held; the station byte taken above is not released here when
  // byte 0 fails.
  if (code == kStoreOk) d.net.byte_zero_held = true;
  return code;
}

StoreCode EvaluateSharedDialog(SharedBlock& d, bool fresh) {
  // The highest bit needed is keys + 1: 6 keys need bit 7 and fit in 1 byte, 7 keys need bit 8 and
  // take 2. Both lengths must be set before any area is located, locked or measured.
  const int64_t area = (static_cast<int64_t>(d.keys.size()) + 1) / 8 + 1;
  d.net.bytes_per_station = static_cast<uint16_t>(area);
  d.net.station_area_length = static_cast<uint16_t>((d.station.max_stations + 1) * area);
  int64_t size = 0;
  StoreCode code = FileSizeOf(d.dialog, &size, d.trail);
  if (code != kStoreOk) return code;
  // A matching size alone is not proof, as a journal could be just as long, so the marker is
  // checked too.
  if (!fresh && size == CoordinationSize(d)) {
    uint8_t marker[2];
    if ((code = ReadAt(d.dialog, 1, marker, 2, d.trail)) != kStoreOk) return code;
    if (GetLe16(marker) == kCoordinationMarker) return kStoreOk;
  }
  if (d.read_only) return kNoDialogReadOnly;
  if (!fresh && size != 1) {
    // Taken and released at once as a test that no station holds its area; byte 0, held by the
    // caller, keeps new writers out meanwhile. A conflict ends the open before the repair touches
    // anything.
    if ((code = LockAllAreas(d, kAllAreasAttempts)) != kStoreOk) return code;
    if ((code = UnlockAllAreas(d)) != kStoreOk) return code;
    if ((code = RepairFileBlock(d)) != kStoreOk) return code;
  }
  // Marks everything changed for the other stations and, by writing every area, brings a shorter
  // file to the size that CoordinationSize expects.
  return Notify(d, AllChanged(d));
}
