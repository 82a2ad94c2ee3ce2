// Network types, lock services, and the dialog file's coordination area.
#include "store/network.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/netware.h"
#include "store/file_block.h"
#include "store/file_io.h"
#include "store/key_pages.h"
#include "store/store_state.h"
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
constexpr uint16_t kServerInfoReply = 139;
// Counted from the start of the reply buffer, so it includes the two-byte length word: byte 50 of
// the server's own data sits at 52.
constexpr size_t kMaxConnectionsOffset = 52;  // in the reply, big-endian
constexpr size_t kAreaChunk = 512;

constexpr uint8_t kNetWare = 1;
constexpr uint8_t kMsNet = 2;
constexpr uint8_t kMsNetMachine = 3;
constexpr uint8_t kCbisNet = 4;

// Station 0 is refused: it stands for no network use, and StationFromHostName returns it when it
// finds no usable number.
bool ValidStation(int station) { return station >= 1 && station <= kMaxStations; }

uint8_t ConnectionNumber() {
  ShellRegisters registers;
  // The function goes in AH and AL starts at 0, so a call that leaves the registers untouched
  // yields station 0, which StartNetwork refuses.
  registers.ax = uint16_t{kGetConnectionNumber} << 8;
  platform::TheShell().Call(kGetConnectionNumber, registers, nullptr, nullptr);
  return registers.al();
}

// The server's maximum number of connections, capped at 50; 50 when the
// call fails.
uint16_t ServerMaxStations() {
  const uint8_t request[] = {1, 0, kServerInformation};
  std::array<uint8_t, 2 + kServerInfoReply> reply{};
  // The caller states the room for the reply in its first two bytes, low byte first; the array is
  // two bytes longer than that to hold the word itself.
  PutLe16(reply.data(), kServerInfoReply);
  ShellRegisters registers;
  registers.ax = uint16_t{kServerServices} << 8;
  platform::TheShell().Call(kServerServices, registers, request, reply.data());
  if (registers.al() != 0) return kMaxStations;
  // Bytes 0 and 20 make 20 stations; bytes 1 and 0 make 256, which the cap brings down to 50.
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
  // "PC12  " gives 12 and "ws-04" gives 4, while "station" has no digits at its end and gives 0.
  std::string name = platform::TheEnvironment().HostName();
  while (!name.empty() && name.back() == ' ') name.pop_back();
  size_t start = name.size();
  while (start > 0 && std::isdigit(static_cast<unsigned char>(name[start - 1]))) --start;
  const std::string digits = name.substr(start);
  // The limit of four digits keeps std::stoi within the range of int; the 0 returned here then
  // fails ValidStation.
  if (digits.empty() || digits.size() > 4) return 0;
  return std::stoi(digits);
}

// Type 4 gets its station number from the shell too, but its locks go through the file service
// like those of types 2 and 3.
bool NetWareLocks() { return TheStore().network_type == kNetWare; }

// Offset and length are each split into a high and a low word: offset 0x40000004 becomes CX 0x4000
// and DX 0x0004.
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
StoreCode RegionCall(bool lock, platform::FileHandle handle, uint32_t offset, uint32_t length) {
  if (NetWareLocks()) {
    ShellRegisters registers =
        RegionRegisters(lock ? kLogPhysicalRecord : kClearPhysicalRecord, handle, offset, length);
    if (lock) registers.ax |= kLockExclusive;  // BP = 0: no timeout
    // Saved before the call, because the shell's answer overwrites AX and the status has to name
    // the function that was asked for.
    const uint16_t function = registers.ax;
    platform::TheShell().Call(lock ? kLogPhysicalRecord : kClearPhysicalRecord, registers,
                              nullptr, nullptr);
    DosStatus status{platform::kDosOk, function, Critical::kNone};
    // Any nonzero AL counts as a lock conflict, whatever its value, so on this path LockRegion
    // retries every failed lock.
    if (registers.al() != 0) {
      status.error = platform::kDosLockViolation;
      status.critical = Critical::kLockConflict;
    }
    NoteDosCall(status);
    return status.ok() ? kStoreOk : kAccessNotPossible;
  }
  const DosStatus status = lock ? platform::Files().Lock(handle, offset, length, false)
                                : platform::Files().Unlock(handle, offset, length);
  NoteDosCall(status);
  if (status.ok()) return kStoreOk;
  return TranslateDosFailure(DosService::kTransfer, status);
}

uint32_t AreaLength(const Descriptor& d) { return d.net.bytes_per_station; }
// The areas follow byte 0, the lock byte, and the two-byte marker. With one byte per station,
// station 3 owns byte 6.
uint32_t OwnAreaOffset(const Descriptor& d) {
  return 3 + uint32_t{TheStore().station} * AreaLength(d);
}

bool IsAllChanged(const AreaBits& bits) {
  return std::all_of(bits.begin(), bits.end(), [](uint8_t b) { return b == 0xFF; });
}
// Bits count from the low end of each byte. With 3 keys, bits 1 to 3 belong to the keys and bit 4
// (keys + 1) says that something changed, so 0x14 means a change of key 2.
bool BitSet(const AreaBits& bits, int bit) {
  return (bits[bit / 8] >> (bit % 8) & 1) != 0;
}

}  // namespace

// The store's station fields are set only after every check has passed, so a refused start leaves
// their former values in place.
StoreCode StartNetwork(uint8_t network_type) {
  StoreState& store = TheStore();
  int station = 0;
  uint16_t max_stations = kMaxStations;
  switch (network_type) {
    case 0:
      store.station = 0;
      store.max_stations = 0;
      return kStoreOk;
    case kNetWare:
    case kCbisNet:
      station = ConnectionNumber();
      if (!ValidStation(station)) return kNetworkInitError;
      if (network_type == kNetWare) {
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
  store.station = static_cast<uint16_t>(station);
  store.max_stations = max_stations;
  return kStoreOk;
}

bool LastFailureWasConflict() {
  return TheStore().status.dos.last_critical == Critical::kLockConflict;
}
bool LastFailureWasNoLockService() {
  return TheStore().status.dos.last_critical == Critical::kNoLockService;
}

// Makes at least one attempt, even when attempts is 0 or less. Three attempts that all meet a
// conflict wait twice, or three times with wait_after_last.
StoreCode LockRegion(platform::FileHandle handle, uint32_t offset, uint32_t length,
                     int attempts, bool wait_after_last) {
  // Conflicts that a later attempt overcomes leave no DOS error behind for
  // a later failure of the operation to be reported with.
  const StoreStatus before = TheStore().status;
  for (int attempt = 1;; ++attempt) {
    const StoreCode code = RegionCall(true, handle, offset, length);
    if (code == kStoreOk && attempt > 1) TheStore().status = before;
    // Only a conflict can pass by waiting; any other failure goes back at once with its own code.
    if (code == kStoreOk || !LastFailureWasConflict()) return code;
    if (attempt < attempts || wait_after_last) platform::TheClock().Delay(kLockRetryWaitMs);
    if (attempt >= attempts) return code;
  }
}

StoreCode UnlockRegion(platform::FileHandle handle, uint32_t offset, uint32_t length) {
  return RegionCall(false, handle, offset, length);
}

StoreCode LockFarByte(platform::FileHandle handle, uint32_t offset, bool shared) {
  return LockByte(handle, offset, shared, Trail());
}

// Goes straight to the file service for every network type, past the shell branch of RegionCall.
StoreCode UnlockFarByte(platform::FileHandle handle, uint32_t offset) {
  const DosStatus status = platform::Files().Unlock(handle, offset, 1);
  NoteDosCall(status);
  if (status.ok()) return kStoreOk;
  return TranslateDosFailure(DosService::kTransfer, status);
}

StoreCode LockByteZero(Descriptor& d, int attempts) { return LockRegion(d.dialog, 0, 1, attempts); }
StoreCode UnlockByteZero(Descriptor& d) { return UnlockRegion(d.dialog, 0, 1); }
// This region covers every station's own area, so it conflicts with a single station holding
// LockOwnArea, while stations holding only their own areas do not hinder each other.
StoreCode LockAllAreas(Descriptor& d, int attempts) {
  // The areas wait after each failure, the last one included.
  return LockRegion(d.dialog, 3, d.net.station_area_length, attempts, true);
}
StoreCode UnlockAllAreas(Descriptor& d) {
  return UnlockRegion(d.dialog, 3, d.net.station_area_length);
}
StoreCode LockOwnArea(Descriptor& d, int attempts) {
  return LockRegion(d.dialog, OwnAreaOffset(d), AreaLength(d), attempts);
}
StoreCode UnlockOwnArea(Descriptor& d) {
  return UnlockRegion(d.dialog, OwnAreaOffset(d), AreaLength(d));
}

// The caller gets both bytes or neither: if the index byte fails, the data byte is released and
// the index failure is returned. A read-only open takes the shared lock whatever was asked.
StoreCode LockCacheBytes(Descriptor& d, bool shared) {
  if (d.read_only) shared = true;
  StoreCode code = LockFarByte(d.data, kCacheLockOffset, shared);
  if (code == kStoreOk && d.index != kNoHandle) {
    code = LockFarByte(d.index, kCacheLockOffset, shared);
    if (code != kStoreOk) (void)UnlockFarByte(d.data, kCacheLockOffset);
  }
  return code;
}

// The index byte is released even when the data byte's unlock failed; the first failure is the one
// reported.
StoreCode UnlockCacheBytes(Descriptor& d) {
  StoreCode code = UnlockFarByte(d.data, kCacheLockOffset);
  if (d.index != kNoHandle) {
    const StoreCode index = UnlockFarByte(d.index, kCacheLockOffset);
    if (code == kStoreOk) code = index;
  }
  return code;
}

// With 3 keys and 50 stations this is 3 + 51 * 1 = 54 bytes, as station 0 has an area too.
int64_t CoordinationSize(const Descriptor& d) {
  return 3 + int64_t{d.net.station_area_length};
}

AreaBits AllChanged(const Descriptor& d) { return AreaBits(AreaLength(d), 0xFF); }

// kStoreOk with *present false means the file holds no coordination area now, for example while it
// serves as the journal; bits is then left untouched.
StoreCode ReadOwnArea(Descriptor& d, bool* present, AreaBits* bits) {
  *present = false;
  int64_t size = 0;
  StoreCode code = FileSizeOf(d.dialog, &size, Trail());
  if (code != kStoreOk || size != CoordinationSize(d)) return code;
  const uint32_t end = OwnAreaOffset(d) + AreaLength(d);
  std::vector<uint8_t> bytes;
  if (end <= kAreaChunk) {
    bytes.resize(end);
    code = ReadAt(d.dialog, 0, bytes.data(), end, Trail());
  } else {
    // A far area is read apart from the marker, skipping what lies between. The buffer still spans
    // up to end, so the area has the same index in both branches.
    bytes.resize(3);
    code = ReadAt(d.dialog, 0, bytes.data(), 3, Trail());
    if (code == kStoreOk) {
      bytes.resize(end);
      code = ReadAt(d.dialog, OwnAreaOffset(d), &bytes[OwnAreaOffset(d)], AreaLength(d), Trail());
    }
  }
  if (code != kStoreOk) return code;
  // A matching size is not proof enough, since other contents can have the same length; the marker
  // word decides.
  if (GetLe16(&bytes[1]) != kCoordinationMarker) return kStoreOk;
  *present = true;
  bits->assign(bytes.begin() + OwnAreaOffset(d), bytes.end());
  return kStoreOk;
}

StoreCode Refresh(Descriptor& d, const AreaBits& bits) {
  const int keys = static_cast<int>(d.keys.size());
  if (!BitSet(bits, keys + 1)) return kStoreOk;
  // Set before the own area is zeroed, because that erases the only record in the file of what
  // changed. If a reload fails, the flag stays set and keeps the need for a refresh known.
  d.net.refresh_all_pending = true;
  StoreCode code = kStoreOk;
  if (!d.read_only) {
    const AreaBits zeros(AreaLength(d), 0);
    code = WriteAt(d.dialog, OwnAreaOffset(d), zeros.data(), AreaLength(d), Trail());
  }
  for (int b = 0; b <= keys && code == kStoreOk; ++b) {
    // With 3 keys, 0x12 reloads header 1 alone. Bit 0 reloads header 0, which has no cursor to
    // invalidate.
    if (!BitSet(bits, b)) continue;
    code = ReloadHeader(d, b);
    if (code == kStoreOk && b > 0) d.Cursor(b).Invalidate();
  }
  if (code == kStoreOk) d.net.refresh_all_pending = false;
  return code;
}

// Reads, merges and writes back other stations' areas without locking, so the caller must hold all
// areas or bits set or cleared meanwhile are lost.
StoreCode Notify(Descriptor& d, const AreaBits& bits) {
  const uint32_t area = AreaLength(d);
  const uint32_t stations = TheStore().max_stations + 1u;
  // Areas of 20 bytes go 25 stations at a time, so 51 stations take chunks of 25, 25 and 1. The
  // minimum of 1 keeps the loop advancing when an area exceeds the chunk size.
  const uint32_t per_chunk = std::max<uint32_t>(1, kAreaChunk / area);
  const bool all = IsAllChanged(bits);
  for (uint32_t first = 0; first < stations; first += per_chunk) {
    const uint32_t count = std::min(per_chunk, stations - first);
    std::vector<uint8_t> chunk(size_t{count} * area, 0);
    const uint32_t offset = 3 + first * area;
    StoreCode code = kStoreOk;
    // All-changed bits overwrite whatever was there, so the old areas are not read, and the file
    // need not hold them yet.
    if (!all && (code = ReadAt(d.dialog, offset, chunk.data(), count * area, Trail())) != kStoreOk) {
      return code;
    }
    for (uint32_t s = first; s < first + count; ++s) {
      uint8_t* own = &chunk[size_t{s - first} * area];
      if (s == TheStore().station) {
        std::fill(own, own + area, 0);
      } else if (s != 0) {
        // Merging keeps notices the other station has not picked up: 0x12 with 0x14 becomes 0x16.
        for (uint32_t i = 0; i < area; ++i) own[i] |= bits[i];
      }
    }
    // The marker goes out in the same write as the first areas, starting at offset 1, so the two
    // added bytes put station 0 at offset 3 and byte 0 stays untouched.
    if (first == 0) {
      chunk.insert(chunk.begin(), {0, 0});
      PutLe16(chunk.data(), kCoordinationMarker);
      code = WriteAt(d.dialog, 1, chunk.data(), static_cast<uint32_t>(chunk.size()), Trail());
    } else {
      code = WriteAt(d.dialog, offset, chunk.data(), static_cast<uint32_t>(chunk.size()), Trail());
    }
    if (code != kStoreOk) return code;
  }
  return kStoreOk;
}

StoreCode RepairAndRefreshAll(Descriptor& d) {
  // Stays set when the repair fails, as in Refresh, and is cleared only once the cursors have been
  // replaced.
  d.net.refresh_all_pending = true;
  const StoreCode code = RepairFileBlock(d);
  if (code != kStoreOk) return code;
  // The headers were read anew: every cursor starts afresh.
  d.cursors.assign(d.keys.size(), KeyCursor{});
  d.net.refresh_all_pending = false;
  return kStoreOk;
}
