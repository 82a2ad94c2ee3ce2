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
};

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
  Operation op;

  KeyState& Key(int key_number) { return keys[key_number - 1]; }
  int64_t PageOffset(int key_number, int32_t page) const {
    return int64_t{page} * super_page_size + keys[key_number - 1].slot_offset;
  }
};

// The far byte of the dialog file that every open file block locks, so that
// a file block in use is never recreated under another program.
constexpr uint32_t kInUseLockOffset = 0x40000000;

// Entry rules 2 and 3: the descriptor of an open file block, or nullptr with
// 10455 / 10445 set.
Descriptor* EnterFileBlock(FileBlock handle);
// As above, then the key number test (10164).
Descriptor* EnterKey(FileBlock handle, int16_t key_number);

// Outside save mode the first change after open writes the in-use byte 1.
[[nodiscard]] StoreCode MarkInUse(Descriptor& d);
// Writes back what is pending outside save mode, closes the files and
// releases the descriptor: 10160 when a close failed (the file block is
// closed all the same); a write-back failure's code leaves it open.
[[nodiscard]] StoreCode CloseDescriptor(Descriptor& d);
// Reads the data header and every key header into the descriptor.
[[nodiscard]] StoreCode LoadHeaders(Descriptor& d);
