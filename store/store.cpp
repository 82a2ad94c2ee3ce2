// Store initialisation and exit, the status accessors, and FileExists.
#include "store/store.h"

#include "platform/program.h"
#include "store/coordination/network.h"
#include "store/files/file_io.h"
#include "store/rebuild_settings.h"
#include "store/store_state.h"
#include "store/tree/key_pages.h"

// Brings the store up and down around the one StoreState. InitStore starts the network and then
// allocates the page buffers, and it sets initialised only when both have worked. ExitStore closes
// the open file blocks before it releases the pool, and the exit handler does the closing for a
// program that ends without it. The accessors read back the status that the last operation left.
static_assert(PagePool::kBufferSize == kPageBufferSize);

namespace {

constexpr int32_t kMinBuffers = 8;

// Closes every file block still open when the program ends while the store
// is up, as ExitStore does; the status is discarded. A unit still locked is
// a change cut short: it is dropped, as a crash would drop it.
void CloseAtProgramEnd() {
  StoreState& store = TheStore();
  if (!store.initialised) return;
  // A copy, so the loop stays valid even if closing a descriptor changes open_order.
  const std::vector<uint32_t> order = store.open_order;
  for (uint32_t slot : order) {
    store.slots[slot]->unit.Discard();
    (void)CloseDescriptor(*store.slots[slot]);
  }
}

}  // namespace

int32_t InitStore(uint8_t network_type, int32_t memory_to_leave, uint16_t /*reserved*/) {
  ResetStatus();
  StoreState& store = TheStore();
  if (store.initialised) {
    SetStoreError(kAlreadyInitialised);
    return 0;
  }
  store.slots.clear();
  store.generations.clear();
  store.open_order.clear();
  Station station;
  if (const StoreCode code = StartNetwork(network_type, &station); code != kStoreOk) {
    SetStoreError(code);
    return 0;
  }
  store.station = station.number;
  store.max_stations = station.max_stations;
  int64_t leave = memory_to_leave;
  int32_t max_buffers = 0;
  // The flag is added to the byte count: kBufferLimitFlag + 5000 becomes leave = 5000 and
  // max_buffers = 8, while plain 5000 passes 0 as max_buffers.
  if (memory_to_leave >= kBufferLimitFlag) {
    leave -= kBufferLimitFlag;
    max_buffers = kMinBuffers;
  }
  const int32_t buffers = store.pool.Allocate(leave, max_buffers);
  // A pool that is too small is given back at once; initialised is still false, so InitStore can
  // be called again.
  if (buffers < kMinBuffers) {
    store.pool.Release();
    SetStoreError(kPageBufferTooSmall);
    return 0;
  }
  store.network_type = network_type;
  store.initialised = true;
  TheRebuildSettings().progress = nullptr;
  // The handler stays registered after ExitStore, which is why it tests initialised itself.
  platform::AddExitHandler(&CloseAtProgramEnd);
  return buffers;
}

void ExitStore() {
  ResetStatus();
  StoreState& store = TheStore();
  if (!store.initialised) return SetStoreError(kNotInitialised);
  StoreCode first = kStoreOk;
  const std::vector<uint32_t> order = store.open_order;
  for (uint32_t slot : order) {
    const StoreCode code = CloseDescriptor(*store.slots[slot]);
    // The loop goes on after a failure, so one bad file block does not keep the others open.
    if (first == kStoreOk) first = code;
  }
  if (first != kStoreOk) return SetStoreError(first);
  store.pool.Release();
  store.initialised = false;
}

uint8_t StoreNetType() {
  ResetStatus();
  if (!TheStore().initialised) SetStoreError(kNotInitialised);
  // Returned even after an error: 0 before the first successful InitStore, and the last type used
  // after ExitStore.
  return TheStore().network_type;
}

bool StoreOk() { return TheStore().status.ok; }
StoreCode StoreError() { return TheStore().status.error; }
uint16_t StoreDosError() { return TheStore().status.dos.dos_error; }
uint16_t StoreDosFunction() { return TheStore().status.dos.dos_function; }

bool FileExists(const std::string& path) {
  const platform::DosStatus status = platform::Files().GetAttributes(path, nullptr);
  if (status.ok()) return true;
  NoteDosCall(status);
  if (status.critical == platform::Critical::kDriveNotReady) SetStoreError(kDriveNotReady);
  return false;
}

void ResetStoreForTests() {
  StoreState& store = TheStore();
  for (auto& slot : store.slots) {
    if (!slot) continue;
    // Closes the raw handles instead of calling CloseDescriptor, so pending changes are not
    // written.
    for (FileHandle* handle : {&slot->dialog, &slot->index, &slot->data}) {
      if (*handle != kNoHandle) (void)platform::Files().Close(*handle);
    }
  }
  store.pool.Release();
  if (store.section_buffer_allocated) FreeVariableBuffer();
  store = StoreState{};
  TheRebuildSettings() = RebuildSettings{};
}
