// The store's program-wide state and the status pair.
#include "store/store_state.h"

StoreState& TheStore() {
  static StoreState state;
  return state;
}

void ResetStatus() { TheStore().status = StoreStatus{}; }

void SetStoreError(StoreCode code) {
  if (code == kStoreOk) return;
  StoreStatus& status = TheStore().status;
  status.ok = false;
  status.error = code;
}

void NoteDosCall(const platform::DosStatus& call) {
  StoreStatus& status = TheStore().status;
  if (!call.ok()) status.last_critical = call.critical;
  if (status.dos_error != 0) return;
  status.dos_function = call.function;
  if (!call.ok()) status.dos_error = call.error;
}
