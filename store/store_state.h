// The program-wide state of the record store in one place: whether it is
// initialised, the network type, the status pair, the descriptor table, the
// page buffer pool and the variable-record section buffer.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/files.h"
#include "store/file_block.h"
#include "store/page_pool.h"
#include "store/status_codes.h"

struct StoreStatus {
  bool ok = true;
  StoreCode error = kStoreOk;
  uint16_t dos_error = 0;
  uint16_t dos_function = 0;
  // How the latest failing file call failed (a lock conflict is retried
  // silently, other failures are not).
  platform::Critical last_critical = platform::Critical::kNone;
  // A transfer came back short (no DOS error): its function word stays.
  bool short_noted = false;
};

struct StoreState {
  bool initialised = false;
  uint8_t network_type = 0;
  uint16_t station = 0;  // 0 outside network use
  uint16_t max_stations = 0;  // M: station areas 0..M in a dialog file
  StoreStatus status;
  // Descriptor table: a handle names a slot and the slot's generation.
  std::vector<std::unique_ptr<Descriptor>> slots;
  std::vector<uint16_t> generations;
  std::vector<uint32_t> open_order;  // slots of open file blocks, oldest first
  PagePool pool;
  std::vector<uint8_t> section_buffer;  // variable-record work buffer
  bool section_buffer_allocated = false;
  // GetVariableRecord: a first section and the slots before it, read at once.
  std::vector<uint8_t> chain_window;
};

// Inline: every operation reaches it several times.
inline StoreState& TheStore() {
  static StoreState state;
  return state;
}

// Makes the variable-record work buffer at least size bytes, taking it from
// the modelled heap (a smaller one is given back first); false when the heap
// cannot give it.
[[nodiscard]] bool ReserveSectionBuffer(uint32_t size);

// Status helpers used by every operation.
inline void ResetStatus() { TheStore().status = StoreStatus{}; }
// Sets the failure code (StoreOk false); kStoreOk leaves the status alone.
inline void SetStoreError(StoreCode code) {
  if (code == kStoreOk) return;
  StoreStatus& status = TheStore().status;
  status.ok = false;
  status.error = code;
}
// Records a file service call: the first DOS error and its function word,
// or, while none is recorded, the latest function word.
void NoteDosCall(const platform::DosStatus& status);
// The latest call moved fewer bytes than asked: the failure has no DOS
// error, and the function word shown with it stays that call's.
inline void NoteShortTransfer() { TheStore().status.short_noted = true; }
