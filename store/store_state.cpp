// The DOS status of the store's file calls in the status pair.
#include "store/store_state.h"

void NoteDosCall(const platform::DosStatus& call) {
  StoreStatus& status = TheStore().status;
  if (!call.ok()) status.last_critical = call.critical;
  if (status.dos_error != 0) return;
  status.dos_function = call.function;
  if (!call.ok()) status.dos_error = call.error;
}
