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

// Runs a modifying operation: the in-use byte first outside save mode, then
// body (the changes, noted in d.op), then the journal's commit or the undo
// of a failure. Sets the status.
template <typename Body>
void Modify(Descriptor& d, StoreCode save_mode_code, Body body) {
  StoreCode code = MarkInUse(d);
  if (code != kStoreOk) return SetStoreError(code);
  d.op.Begin(d);
  code = body();
  if (code == kStoreOk) code = d.op.Commit(d);
  if (code != kStoreOk) code = d.op.Abort(d, code, save_mode_code);
  SetStoreError(code);
}
