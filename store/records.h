// The record operations on a descriptor, shared by the public record
// operations and the variable records. Each sets the status and returns its
// code; REQUIRES: the status was reset by the calling operation.
#pragma once

#include <cstdint>

#include "store/file_block.h"
#include "store/store_state.h"

[[nodiscard]] StoreCode AddRecordTo(Descriptor& d, int32_t* record_number, const void* record);
[[nodiscard]] StoreCode GetRecordOf(Descriptor& d, int32_t record_number, void* buffer);
[[nodiscard]] StoreCode PutRecordOf(Descriptor& d, int32_t record_number, const void* record);
[[nodiscard]] StoreCode DeleteRecordOf(Descriptor& d, int32_t record_number);

// Reads bytes of the data file as the running unit has changed them.
[[nodiscard]] StoreCode ReadSlots(const Descriptor& d, int64_t offset, void* buffer,
                                  uint32_t count);

// Runs a modifying call: the in-use byte first outside save mode, then
// body (the changes, noted in d.unit), then the end of the call in its unit
// (written out when no lock is held, undone alone on a failure). Sets the
// status.
template <typename Body>
void Modify(Descriptor& d, StoreCode save_mode_code, Body body) {
  StoreCode code = MarkInUse(d);
  if (code != kStoreOk) return SetStoreError(code);
  d.unit.BeginCall(d);
  code = d.unit.EndCall(d, body(), save_mode_code);
  SetStoreError(code);
}
