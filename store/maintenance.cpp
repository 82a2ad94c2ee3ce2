// The store's operations for the rebuild.
#include "store/maintenance.h"

#include "store/store_state.h"

// Passes the rebuild's calls on to the store's shared state or, through EnterFileBlock, to the
// descriptor behind a handle.
bool StoreInitialised() { return TheStore().initialised; }

StoreStatus CurrentStatus() { return TheStore().status; }

void SetStatus(const StoreStatus& status) { TheStore().status = status; }

DosTrail* OperationTrail() { return Trail(); }

void FlushFileBlock(FileBlock handle) {
  ResetStatus();
  if (Descriptor* d = EnterFileBlock(handle)) SetStoreError(FlushFiles(*d));
}

void DiscardFileBlock(FileBlock& handle) {
  Descriptor* d = EnterFileBlock(handle);
  // Cleared only after the lookup that needs it, and also when that lookup fails, so the caller
  // ends with a nil handle either way.
  handle = FileBlock{};
  if (d != nullptr) DiscardDescriptor(*d);
}

void SetReadWindow(FileBlock handle, ReadWindow* window) {
  if (Descriptor* d = EnterFileBlock(handle)) d->read_window = window;
}

void SetWriteBehind(FileBlock handle, WriteBehind* writes) {
  if (Descriptor* d = EnterFileBlock(handle)) d->write_behind = writes;
}

RebuildSettings& TheRebuildSettings() {
  static RebuildSettings settings;
  return settings;
}
