// The slots of the data file on the pager: a record written into a slot
// taken from the free chain (or appended), a slot given back to the chain,
// and a record rewritten in place. Each returns kStoreOk or the code of the
// failure; the changes go through the pager's unit.
#pragma once

#include <cstdint>

#include "store/files/status_codes.h"
#include "store/pager/pager.h"

// REQUIRES for TakeSlot and FreeSlot: a modifying call is running
// (Unit::BeginCall).
[[nodiscard]] StoreCode TakeSlot(Pager& p, const void* record, int32_t* slot);
// REQUIRES: slot holds a record in use (not tested).
[[nodiscard]] StoreCode FreeSlot(Pager& p, int32_t slot);
// Inside a locked unit the record goes with the unit, after its journal;
// otherwise it is written at once (and flushed in single-user save mode).
// REQUIRES: slot is a record number of the file.
[[nodiscard]] StoreCode RewriteSlot(Pager& p, int32_t slot, const void* record);
