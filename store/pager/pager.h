// The pager of one open file block: the data, index and dialog files, the
// data and key headers, the block's pages in the shared page pool, and the
// journalled unit of change with its replay. Everything above reads and
// writes pages and headers through it; it reports through the codes it
// returns and notes its file calls in the trail it is given.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/files.h"
#include "store/files/dos_trail.h"
#include "store/files/status_codes.h"
#include "store/pager/data_file.h"
#include "store/pager/index_format.h"
#include "store/pager/journal.h"
#include "store/pager/key_state.h"
#include "store/pager/page_pool.h"

class WriteBehind;

struct Pager : PageOwner {
  uint16_t slot = 0;            // the block's pages in the pool
  PagePool* pool = nullptr;     // shared by every open file block
  DosTrail* trail = nullptr;    // where the file calls are noted
  platform::FileHandle data = platform::kNoHandle;
  platform::FileHandle index = platform::kNoHandle;
  platform::FileHandle dialog = platform::kNoHandle;  // holds the journal
  bool read_only = false;
  bool save_mode = false;
  bool network = false;  // the files are shared: the journal is not flushed
  bool in_use_written = false;  // outside save mode: in-use byte is 1 on disk
  bool header_changed = false;  // data header differs from the file
  DataHeader header;
  std::vector<KeyState> keys;  // keys[0] is key 1
  int32_t super_page_size = 0;
  int32_t super_pages = 0;
  Unit unit;  // save mode: the unit of change under way
  // Set by a rebuild around its copy, which appends the new data file's
  // sections front to back: outside save mode they are written through it.
  WriteBehind* write_behind = nullptr;

  Pager() = default;
  Pager(const Pager&) = delete;
  Pager& operator=(const Pager&) = delete;

  KeyState& Key(int key_number) { return keys[key_number - 1]; }
  int64_t PageOffset(int key_number, int32_t page) const {
    return int64_t{page} * super_page_size + keys[key_number - 1].slot_offset;
  }
  PageId IdOf(int key_number, int32_t page) const {
    return PageId{slot, static_cast<uint16_t>(key_number), page};
  }
  // The pool's write-back of one of this block's changed pages: the journal
  // first when the page belongs to a save-mode unit under way.
  [[nodiscard]] StoreCode WriteBack(const PageId& id, const IndexPage& page) override;
};

// Reads the data header and every key header from the files.
[[nodiscard]] StoreCode LoadHeaders(Pager& p);
// Reads one header again (key 0: the data header); a key's cached pages
// are dropped with it.
[[nodiscard]] StoreCode ReloadHeader(Pager& p, int key);
// Outside save mode the first change after open writes the in-use byte 1.
[[nodiscard]] StoreCode MarkInUse(Pager& p);
// The data header's 21 bytes at offset 0 of the data file.
[[nodiscard]] StoreCode WriteDataHeader(Pager& p, const DataHeader& header);
// The 26 header bytes of a key at its slot offset in super page 0.
[[nodiscard]] StoreCode WriteKeyHeader(Pager& p, int key_number);
// Reads and decodes page n of a key from the file.
[[nodiscard]] StoreCode ReadPageFromFile(Pager& p, int key_number, int32_t page,
                                         IndexPage* out);
// Encodes and writes a page (head and entries in use).
[[nodiscard]] StoreCode WritePageToFile(Pager& p, int key_number, int32_t page,
                                        const IndexPage& in);
// True when something changed outside save mode is not in the files yet.
bool HasChanges(const Pager& p);
// Forgets the changed marks of the headers (another station's state was
// just taken in).
void ClearChangedMarks(Pager& p);
// Outside save mode: writes every changed page and key header, then the
// data header with the in-use byte 0 (only that byte when the header did
// not change), and clears the changed marks.
[[nodiscard]] StoreCode WriteBackChanges(Pager& p);
// Flushes the data file and the index file to disk, both at once.
[[nodiscard]] StoreCode FlushFiles(Pager& p);
// Cuts the dialog file to its lock byte: no journal is left in it.
[[nodiscard]] StoreCode ClearJournal(Pager& p);
// *left: the dialog file holds more than its lock byte (a journal that a
// failed repair left for the next lock to replay).
[[nodiscard]] StoreCode JournalLeft(Pager& p, bool* left);
// Forgets the block's cached pages without writing them.
void DropPages(Pager& p);
