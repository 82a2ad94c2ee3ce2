// The status pair of the operation under way: whether it succeeded, its
// code, and how its file calls went.
#pragma once

#include "store/files/dos_trail.h"
#include "store/files/status_codes.h"

struct StoreStatus {
  bool ok = true;
  StoreCode error = kStoreOk;
  DosTrail dos;  // the file calls of the operation
};
