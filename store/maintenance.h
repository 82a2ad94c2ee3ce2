// The store's operations for its own maintenance, the rebuild, beside the
// public ones of store.h and with the same status pair. The rebuild reaches
// the store through these and store.h alone.
#pragma once

#include <cstdint>
#include <string>

#include "platform/files.h"
#include "store/files/dos_trail.h"
#include "store/files/file_names.h"
#include "store/files/write_behind.h"
#include "store/read_window.h"
#include "store/rebuild_settings.h"
#include "store/store.h"
#include "store/store_status.h"

bool StoreInitialised();
// The status pair whole: kept while a failure is cleaned up after, and set
// back at the end.
StoreStatus CurrentStatus();
void SetStatus(const StoreStatus& status);
// The trail of the operation under way, for file calls made beside the
// store's own (they show in the status pair like those).
DosTrail* OperationTrail();

// Makes the variable-record work buffer at least size bytes, taking it from
// the modelled heap (a smaller one is given back first); false when the heap
// cannot give it.
[[nodiscard]] bool ReserveSectionBuffer(uint32_t size);

// Flushes the file block's data and index files to disk.
void FlushFileBlock(FileBlock handle);
// Closes the file block's files without writing anything back and sets
// handle to nil: for a close that failed on a file block that is given up.
// Leaves the status alone.
void DiscardFileBlock(FileBlock& handle);
// The reads of records of the file block (GetRecord, GetVariableRecord) go
// through window, which the caller reads front to back with, until it is
// set to nullptr.
void SetReadWindow(FileBlock handle, ReadWindow* window);
// The writes of records to the file block's data file outside save mode go
// through writes, which the caller appends front to back with, until it is
// set to nullptr; the caller writes out what is left (a read of records
// does so first).
void SetWriteBehind(FileBlock handle, WriteBehind* writes);

// The in-use bytes of a closed file block, taken exclusively: the dialog
// file's, which every open holds, and the data file's, which a read-only
// open without a dialog file holds. Take fails with 10140 while the file
// block is open anywhere; a file that does not exist is passed over, its
// failed open not left in the status. The bytes are held until Release.
class InUseHold {
 public:
  InUseHold() = default;
  InUseHold(const InUseHold&) = delete;
  InUseHold& operator=(const InUseHold&) = delete;
  ~InUseHold() { Release(); }
  [[nodiscard]] StoreCode Take(const FileBlockFiles& names);
  void Release();

 private:
  platform::FileHandle dialog_ = platform::kNoHandle;
  platform::FileHandle data_ = platform::kNoHandle;
};

// CreateFileBlock and OpenFileBlock for a rebuild: the new data file carries
// the in-use byte 1 from its creation, so a rebuild interrupted at any
// point leaves a file block that other opens refuse with 10010. The open
// accepts the byte (single user, outside save mode, read-write) and the
// close that writes the headers back clears it.
void CreateFileBlockInUse(const std::string& name, int32_t record_length, int16_t keys,
                          const KeyDescriptions& descriptions);
void OpenFileBlockInUse(FileBlock& handle, const std::string& name);
