// The program-wide state of the record store in one place: whether it is
// initialised, the network type, the status pair, the descriptor table, the
// page buffer pool and the variable-record section buffer.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/files.h"
#include "store/file_block.h"
#include "store/files/status_codes.h"
#include "store/maintenance.h"
#include "store/pager/page_pool.h"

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

// Status helpers used by every operation.
inline void ResetStatus() { TheStore().status = StoreStatus{}; }
// Sets the failure code (StoreOk false); kStoreOk leaves the status alone.
inline void SetStoreError(StoreCode code) {
  if (code == kStoreOk) return;
  StoreStatus& status = TheStore().status;
  status.ok = false;
  status.error = code;
}
// The trail the current operation's file calls are noted in.
inline DosTrail* Trail() { return &TheStore().status.dos; }
// Notes a call made straight through the file services.
inline void NoteDosCall(const platform::DosStatus& status) { Trail()->Note(status); }
