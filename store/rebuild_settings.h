// The rebuild's module-wide settings, kept by the store, which clears the
// progress procedure when it starts.
#pragma once

#include <cstdint>
#include <functional>

// Called after each record of the copy phase (key number 0) and after each
// slot of each key's index pass (key number 1..keys), with the counts of
// that phase and the record (a slot that starts no record: its bytes and
// the slot length). Returning false aborts the rebuild with 10460 "Reorganization
// aborted" (the status pair is the store's own, so the answer comes back as
// the result).
using RebuildProgress =
    std::function<bool(int16_t key_number, int32_t count_read, int32_t count_written,
                       const void* record, uint16_t record_length)>;

// The rebuild's module-wide settings. InitStore clears the progress
// procedure; the add-empty-keys switch is off at program start.
struct RebuildSettings {
  RebuildProgress progress;     // empty: no progress procedure
  bool add_empty_keys = false;  // true: an empty key is entered too
};
RebuildSettings& TheRebuildSettings();
