// The DOS status of the store's file calls in the status pair.
#include "store/store_state.h"

void NoteDosCall(const platform::DosStatus& call) {
  StoreStatus& status = TheStore().status;
  if (!call.ok()) status.last_critical = call.critical;
  if (status.dos_error != 0) return;
  if (!call.ok()) {
    status.dos_function = call.function;
    status.dos_error = call.error;
  } else if (!status.short_noted) {
    status.dos_function = call.function;
  }
}
