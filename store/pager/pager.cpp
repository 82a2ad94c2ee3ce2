// The pager: headers, pages and the in-use byte to and from the files.
#include "store/pager/pager.h"

#include <algorithm>
#include <array>

#include "store/files/file_io.h"

namespace {

// A page as stored; a key's page size never exceeds that of the longest key.
using PageBytes = std::array<uint8_t, PageSize(kMaxKeyLength)>;

}  // namespace

KeyHeaderRecord EncodeKeyHeader(const KeyState& key) {
  KeyHeaderRecord record;
  record.first_free = key.first_free;
  record.number_free = key.number_free;
  record.number_of_pages = key.tree.number_of_pages;
  record.page_size = key.page_size;
  record.root = key.tree.root;
  record.duplicates = key.tree.duplicates ? 1 : 0;
  record.reserved = 0;
  record.entries = key.tree.entries;
  return record;
}

// Page size, key length and the duplicates flag are left alone; LoadHeaders sets those itself, and
// ReloadHeader keeps the ones already known.
void TakeKeyCounters(const KeyHeaderRecord& record, KeyState* key) {
  key->first_free = record.first_free;
  key->number_free = record.number_free;
  key->tree.number_of_pages = record.number_of_pages;
  key->tree.root = record.root;
  key->tree.entries = record.entries;
}

// super_page_size doubles as the running offset of the next key header. With page sizes of, say,
// 1000 and 600, the headers are read at 0 and 1000 and the sum ends at 1600; page 2 of key 2 then
// lies at 2 * 1600 + 1000 = 4200. On a failure the pager is left partly loaded.
StoreCode LoadHeaders(Pager& p) {
  DataHeaderRecord record;
  StoreCode code = ReadAt(p.data, 0, &record, sizeof record, p.trail);
  if (code != kStoreOk) return code;
  p.header = DecodeDataHeader(record);
  // The check comes before number_of_keys is used to size the key table and to bound the loop.
  if ((code = CheckDataHeader(p.header)) != kStoreOk) return code;
  p.keys.assign(p.header.number_of_keys, KeyState{});
  p.super_page_size = 0;
  p.super_pages = 0;
  for (int k = 1; k <= p.header.number_of_keys; ++k) {
    KeyHeaderRecord key_record;
    code = ReadAt(p.index, p.super_page_size, &key_record, sizeof key_record, p.trail);
    if (code != kStoreOk) return code;
    KeyState& key = p.Key(k);
    // The size must be accepted before it is added to the offset, as every later key header is
    // found through it.
    if ((code = KeyLengthFromPageSize(key_record.page_size, &key.key_length)) != kStoreOk) {
      return code;
    }
    key.page_size = key_record.page_size;
    key.slot_offset = p.super_page_size;
    TakeKeyCounters(key_record, &key);
    key.tree.duplicates = key_record.duplicates != 0;
    p.super_page_size += key.page_size;
    // A super page has room for one page of each key, so the key with the highest page number
    // determines how many there are.
    p.super_pages = std::max(p.super_pages, key.tree.number_of_pages);
  }
  return kStoreOk;
}

StoreCode ReloadHeader(Pager& p, int key) {
  if (key == 0) {
    DataHeaderRecord record;
    StoreCode code = ReadAt(p.data, 0, &record, sizeof record, p.trail);
    if (code != kStoreOk) return code;
    const DataHeader header = DecodeDataHeader(record);
    // The header is checked in a local copy, so a bad or unreadable one leaves p.header as it was.
    if ((code = CheckDataHeader(header)) != kStoreOk) return code;
    p.header = header;
    return kStoreOk;
  }
  KeyHeaderRecord record;
  KeyState& state = p.Key(key);
  const StoreCode code = ReadAt(p.index, state.slot_offset, &record, sizeof record, p.trail);
  if (code != kStoreOk) return code;
  TakeKeyCounters(record, &state);
  // This can raise the count but not lower it, since another key may still reach further than this
  // one.
  p.super_pages = std::max(p.super_pages, state.tree.number_of_pages);
  // The cached pages may belong to the tree as it was before the header was read again, so they go
  // even when changed.
  p.pool->DropKey(p.slot, static_cast<uint16_t>(key));
  return kStoreOk;
}

StoreCode MarkInUse(Pager& p) {
  if (p.save_mode || p.in_use_written) return kStoreOk;
  const uint8_t in_use = 1;
  const StoreCode code = WriteAt(p.data, kInUseOffset, &in_use, 1, p.trail);
  // The flag is set only after the byte is on file, so a failed write is tried again at the next
  // change.
  if (code == kStoreOk) p.in_use_written = true;
  return code;
}

StoreCode WriteDataHeader(Pager& p, const DataHeader& header) {
  const DataHeaderRecord record = EncodeDataHeader(header);
  return WriteAt(p.data, 0, &record, sizeof record, p.trail);
}

// The header takes the place that PageOffset gives for page 0 of the key.
StoreCode WriteKeyHeader(Pager& p, int key_number) {
  const KeyHeaderRecord record = EncodeKeyHeader(p.Key(key_number));
  return WriteAt(p.index, p.Key(key_number).slot_offset, &record, sizeof record, p.trail);
}

// The whole page size is read, although WritePageToFile may write fewer bytes; DecodePage picks
// out what is in use.
StoreCode ReadPageFromFile(Pager& p, int key_number, int32_t page, IndexPage* out) {
  const KeyState& key = p.Key(key_number);
  PageBytes bytes;
  StoreCode code = ReadAt(p.index, p.PageOffset(key_number, page), bytes.data(), key.page_size,
                          p.trail);
  if (code == kStoreOk) code = DecodePage(bytes.data(), key.key_length, out);
  return code;
}

StoreCode WritePageToFile(Pager& p, int key_number, int32_t page, const IndexPage& in) {
  const KeyState& key = p.Key(key_number);
  PageBytes bytes;
  const uint32_t count = EncodePage(in, key.key_length, bytes.data());
  return WriteAt(p.index, p.PageOffset(key_number, page), bytes.data(), count, p.trail);
}

bool HasChanges(const Pager& p) {
  // in_use_written counts on its own: even with nothing else to write, the byte on file must still
  // go back to 0.
  if (p.in_use_written || p.header_changed) return true;
  if (std::any_of(p.keys.begin(), p.keys.end(), [](const KeyState& k) { return k.changed; })) {
    return true;
  }
  return !p.pool->DirtyPages(p.slot).empty();
}

// Neither in_use_written nor the dirty marks of pages in the pool are touched here.
void ClearChangedMarks(Pager& p) {
  p.header_changed = false;
  for (KeyState& key : p.keys) key.changed = false;
}

// The in-use byte is cleared last, so it still reads 1 on file if any page or key header before it
// fails to be written. Marks are cleared one at a time after each successful write, so a repeated
// call goes on with what is left.
StoreCode WriteBackChanges(Pager& p) {
  PagePool& pool = *p.pool;
  StoreCode code = kStoreOk;
  for (const PageId& id : pool.DirtyPages(p.slot)) {
    // Find cannot miss here, because nothing in the loop claims or drops a buffer after the ids
    // were listed.
    if ((code = WritePageToFile(p, id.key, id.page, *pool.Find(id))) != kStoreOk) return code;
    pool.MarkClean(id);
  }
  for (int k = 1; k <= static_cast<int>(p.keys.size()); ++k) {
    if (!p.Key(k).changed) continue;
    if ((code = WriteKeyHeader(p, k)) != kStoreOk) return code;
    p.Key(k).changed = false;
  }
  if (p.header_changed) {
    // A copy takes the 0, so the header in memory keeps its own in_use value.
    DataHeader header = p.header;
    header.in_use = 0;
    code = WriteDataHeader(p, header);
  } else if (p.in_use_written) {
    const uint8_t not_in_use = 0;
    code = WriteAt(p.data, kInUseOffset, &not_in_use, 1, p.trail);
  }
  // With in_use_written cleared, the next MarkInUse outside save mode writes the 1 again.
  if (code == kStoreOk) p.header_changed = p.in_use_written = false;
  return code;
}

StoreCode FlushFiles(Pager& p) {
  // The two flushes do not depend on each other: they run at once.
  return CommitFiles({p.data, p.index}, p.trail);
}

StoreCode ClearJournal(Pager& p) { return TruncateAt(p.dialog, 1, p.trail); }

// The result means something only when the returned code is kStoreOk, so callers check that first.
StoreCode JournalLeft(Pager& p, bool* left) {
  int64_t size = 0;
  const StoreCode code = FileSizeOf(p.dialog, &size, p.trail);
  *left = size > 1;
  return code;
}

void DropPages(Pager& p) { p.pool->DropBlock(p.slot); }

// Reached from PagePool::ClaimVictim when a changed page has to give up its buffer. The block
// number is not passed on, as a pager claims pages under its own slot.
StoreCode Pager::WriteBack(const PageId& id, const IndexPage& page) {
  return unit.WriteBack(*this, id.key, id.page, page);
}
