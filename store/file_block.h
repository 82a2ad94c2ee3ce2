// The descriptor of an open file block and the lookups of the entry rules.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"
#include "store/btree.h"
#include "store/data_file.h"
#include "store/file_names.h"
#include "store/journal.h"
#include "store/network.h"
#include "store/store.h"

// Per key: its header in host order, where its pages lie, and its cursor.
struct KeyState {
  int key_length = 0;
  int32_t page_size = 0;
  int32_t slot_offset = 0;  // O(i) within a super page
  int32_t first_free = -1;
  int32_t number_free = 0;
  TreeHeader tree;
  KeyCursor cursor;
  bool changed = false;  // header differs from the file (outside save mode)
};

KeyHeaderRecord EncodeKeyHeader(const KeyState& key);
// Takes the counters of a key header read from the file (free chain,
// pages, root, entries) into the key's state.
void TakeKeyCounters(const KeyHeaderRecord& record, KeyState* key);

// What a file block opened for network use keeps about its locks.
struct NetworkLockRecord {
  bool write_locked = false;
  bool read_locked = false;
  bool read_lock_for_operation = false;
  bool all_read_only = false;
  bool refresh_all_pending = false;
  bool deferred_station_update = false;
  uint16_t station_area_length = 0;
  uint16_t bytes_per_station = 0;
  bool byte_zero_held = false;  // during an open
};

class ReadWindow;
class WriteBehind;

struct Descriptor {
  uint16_t slot = 0;
  FileBlockFiles names;
  platform::FileHandle data = platform::kNoHandle;
  platform::FileHandle index = platform::kNoHandle;
  platform::FileHandle dialog = platform::kNoHandle;
  bool read_only = false;
  bool save_mode = false;
  bool network = false;
  bool in_use_written = false;  // outside save mode: in-use byte is 1 on disk
  bool header_changed = false;  // data header differs from the file
  DataHeader header;
  std::vector<KeyState> keys;  // keys[0] is key 1
  int32_t super_page_size = 0;
  int32_t super_pages = 0;
  NetworkLockRecord net;
  Unit unit;  // save mode: the unit of change under way
  // Set by a rebuild around its reads of records (GetRecordOf), which it
  // makes front to back; nullptr otherwise.
  ReadWindow* read_window = nullptr;
  // Set by a rebuild around its copy, which appends the new data file's
  // sections front to back (written through it outside save mode).
  WriteBehind* write_behind = nullptr;

  KeyState& Key(int key_number) { return keys[key_number - 1]; }
  int64_t PageOffset(int key_number, int32_t page) const {
    return int64_t{page} * super_page_size + keys[key_number - 1].slot_offset;
  }
};

// True when the file block takes part in the network protocol: opened for
// network use and not all read only.
inline bool Coordinated(const Descriptor& d) { return d.network && !d.net.all_read_only; }

// Entry rules 2 and 3: the descriptor of an open file block, or nullptr with
// 10455 / 10445 set.
Descriptor* EnterFileBlock(FileBlock handle);
// As above, then the key number test (10164).
Descriptor* EnterKey(FileBlock handle, int16_t key_number);

// The network entry rules around one operation on an open file block: a
// write operation needs the write lock (10398, also all read only, which
// never holds it); a read operation without a lock takes the read lock for
// its own duration (a conflict gives 10399; not when all read only).
// At the end a lock conflict's 10140 becomes 10397 and the read lock taken
// is released (10341 when that fails).
enum class Access : uint8_t { kNone, kRead, kWrite };
// Outside network use, and for a read-write single-user file block, both
// ends are a test and nothing more.
class OperationRules {
 public:
  OperationRules(Descriptor& d, Access access) : d_(d) {
    if (d.network && !d.net.write_locked) Enter(access);
  }
  ~OperationRules() {
    if (d_.network || d_.read_only) Leave();
  }
  OperationRules(const OperationRules&) = delete;
  OperationRules& operator=(const OperationRules&) = delete;
  bool ok() const { return ok_; }

 private:
  void Enter(Access access);
  void Leave();
  Descriptor& d_;
  bool ok_ = true;
  bool took_read_lock_ = false;
};

// Releases the lock a station holds on the file block (write-back and
// notification first from the write lock); kStoreOk when none is held.
[[nodiscard]] StoreCode ReleaseLock(Descriptor& d);

// Outside save mode the first change after open writes the in-use byte 1.
[[nodiscard]] StoreCode MarkInUse(Descriptor& d);
// Writes back what is pending outside save mode, closes the files and
// releases the descriptor: 10160 when a close failed (the file block is
// closed all the same); a write-back failure's code leaves it open.
[[nodiscard]] StoreCode CloseDescriptor(Descriptor& d);
// Closes the files and releases the descriptor without writing anything back.
void DiscardDescriptor(Descriptor& d);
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
// Reads the data header and every key header into the descriptor.
[[nodiscard]] StoreCode LoadHeaders(Descriptor& d);
