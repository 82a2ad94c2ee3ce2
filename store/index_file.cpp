// Index pages through the page pool, key headers, and page allocation.
#include "store/index_file.h"

#include <array>
#include <vector>

#include "store/file_io.h"
#include "store/store_state.h"

namespace {

// A page as stored; a key's page size never exceeds that of the longest key.
using PageBytes = std::array<uint8_t, PageSize(kMaxKeyLength)>;

PageId IdOf(const Descriptor& d, int key_number, int32_t page) {
  return PageId{d.slot, static_cast<uint16_t>(key_number), page};
}

}  // namespace

// The page size and the duplicates flag go out with the counters although TakeKeyCounters does not
// take them back. The journal builds its key header images with this same function, so an image
// can be written over a key's slot unchanged.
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

void TakeKeyCounters(const KeyHeaderRecord& record, KeyState* key) {
  key->first_free = record.first_free;
  key->number_free = record.number_free;
  key->tree.number_of_pages = record.number_of_pages;
  key->tree.root = record.root;
  key->tree.entries = record.entries;
}

StoreCode WriteKeyHeader(Descriptor& d, int key_number) {
  const KeyHeaderRecord record = EncodeKeyHeader(d.Key(key_number));
  return WriteAt(d.index, d.Key(key_number).slot_offset, &record, sizeof record);
}

// Reads the full page size, while WritePageToFile may have stored fewer bytes; decoding runs only
// after a successful read.
StoreCode ReadPageFromFile(Descriptor& d, int key_number, int32_t page, IndexPage* out) {
  const KeyState& key = d.Key(key_number);
  PageBytes bytes;
  StoreCode code = ReadAt(d.index, d.PageOffset(key_number, page), bytes.data(), key.page_size);
  if (code == kStoreOk) code = DecodePage(bytes.data(), key.key_length, out);
  return code;
}

StoreCode WritePageToFile(Descriptor& d, int key_number, int32_t page, const IndexPage& in) {
  const KeyState& key = d.Key(key_number);
  PageBytes bytes;
  const uint32_t count = EncodePage(in, key.key_length, bytes.data());
  return WriteAt(d.index, d.PageOffset(key_number, page), bytes.data(), count);
}

// Each mark is cleared only after its own write succeeded, so a call that fails midway leaves the
// rest marked and a later call goes on with them.
StoreCode WriteBackChanges(Descriptor& d) {
  PagePool& pool = TheStore().pool;
  StoreCode code = kStoreOk;
  for (const PageId& id : pool.DirtyPages(d.slot)) {
    if ((code = WritePageToFile(d, id.key, id.page, *pool.Find(id))) != kStoreOk) return code;
    pool.MarkClean(id);
  }
  for (int k = 1; k <= static_cast<int>(d.keys.size()); ++k) {
    if (!d.Key(k).changed) continue;
    if ((code = WriteKeyHeader(d, k)) != kStoreOk) return code;
    d.Key(k).changed = false;
  }
  if (d.header_changed) {
    // The in-use byte is cleared in a copy, so the header in memory keeps its own value.
    DataHeader header = d.header;
    header.in_use = 0;
    const DataHeaderRecord record = EncodeDataHeader(header);
    code = WriteAt(d.data, 0, &record, sizeof record);
  } else if (d.in_use_written) {
    const uint8_t not_in_use = 0;
    code = WriteAt(d.data, kInUseOffset, &not_in_use, 1);
  }
  if (code == kStoreOk) d.header_changed = d.in_use_written = false;
  return code;
}

StoreCode WritePageBack(const PageId& id, const IndexPage& page) {
  StoreState& store = TheStore();
  // A page whose block has no open descriptor is reported as written although nothing reaches a
  // file.
  if (id.block >= store.slots.size() || !store.slots[id.block]) return kStoreOk;
  Descriptor& d = *store.slots[id.block];
  return d.unit.WriteBack(d, id.key, id.page, page);
}

KeyPages::KeyPages(Descriptor& d, int key_number)
    : d_(d), key_number_(key_number), pool_(TheStore().pool) {}

// Pages count from 1 and must lie within both the key's own count and the super pages of the file.
// With 5 pages in the key but 4 super pages, page 5 is refused.
StoreCode KeyPages::CheckPage(int32_t page) const {
  const KeyState& key = d_.keys[key_number_ - 1];
  if (page < 1 || page > key.tree.number_of_pages || page > d_.super_pages) {
    return kConsistencyEndangered;
  }
  return kStoreOk;
}

// The result points into the pool's own buffer and lasts only while the pool keeps the page there;
// Read copies it for callers that need it longer.
StoreCode KeyPages::View(int32_t page, const IndexPage** out) {
  StoreCode code = CheckPage(page);
  if (code != kStoreOk) return code;
  const PageId id = IdOf(d_, key_number_, page);
  // A hit leaves the pool's stamp alone: a view changes nothing.
  if (const IndexPage* cached = pool_.Find(id)) {
    *out = cached;
    return kStoreOk;
  }
  IndexPage* buffer = nullptr;
  bool fresh = false;
  code = pool_.Claim(id, &buffer, &fresh);
  if (code != kStoreOk) return code;
  if (fresh) {
    code = ReadPageFromFile(d_, key_number_, page, buffer);
    if (code != kStoreOk) {
      // Without this the next Find would hit a buffer that never received the page.
      pool_.Drop(id);
      return code;
    }
  }
  *out = buffer;
  return kStoreOk;
}

StoreCode KeyPages::Read(int32_t page, IndexPage* out) {
  const IndexPage* view = nullptr;
  const StoreCode code = View(page, &view);
  if (code == kStoreOk) *out = *view;
  return code;
}

StoreCode KeyPages::NoteBefore(int32_t page) {
  // Only the first state counts: noting a page again after a change would record the changed bytes
  // as its before-image.
  if (d_.unit.KnowsPage(key_number_, page)) return kStoreOk;
  const IndexPage* before = nullptr;
  const StoreCode code = View(page, &before);
  if (code == kStoreOk) d_.unit.NoteBefore(d_, key_number_, page, *before);
  return code;
}

StoreCode KeyPages::Write(int32_t page, const IndexPage& in) {
  StoreCode code = CheckPage(page);
  // This must come before the buffer is overwritten, since the before-image is taken from that
  // same pool page.
  if (code == kStoreOk) code = NoteBefore(page);
  if (code != kStoreOk) return code;
  const PageId id = IdOf(d_, key_number_, page);
  IndexPage* buffer = nullptr;
  bool fresh = false;
  // A fresh buffer needs no read from the file here, as the whole page is replaced.
  code = pool_.Claim(id, &buffer, &fresh);
  if (code != kStoreOk) return code;
  *buffer = in;
  pool_.MarkDirty(id);
  d_.unit.NoteChanged(d_, key_number_, page);
  return kStoreOk;
}

StoreCode KeyPages::Allocate(int32_t* page) {
  KeyState& key = d_.Key(key_number_);
  // The header is noted before any counter below changes, so that its starting values can be
  // restored.
  d_.unit.TouchHeader(d_, key_number_);
  // A header image has room for one free link, so further pages of the call are appended. With 9
  // pages and the chain 7, 4, the first call gives page 7 and leaves 4 as head; the next gives
  // page 10.
  if (key.first_free != kEndOfChain && !d_.unit.TookFromChainInCall(key_number_)) {
    const int32_t head = key.first_free;
    if (head < 1 || head > key.tree.number_of_pages) return kConsistencyEndangered;
    int32_t link = 0;
    const int64_t offset = d_.PageOffset(key_number_, head);
    // The link of a page freed earlier may still be held back, in which case the file has old
    // bytes at this offset.
    if (auto held = d_.unit.PendingLink(offset)) {
      link = *held;
    } else {
      uint8_t bytes[4];
      const StoreCode code = ReadAt(d_.index, offset, bytes, sizeof bytes);
      if (code != kStoreOk) return code;
      link = GetLeI32(bytes);
    }
    // A page linked to itself would be handed out again and again.
    if (link == head || (link != kEndOfChain && (link < 1 || link > key.tree.number_of_pages))) {
      return kConsistencyEndangered;
    }
    // A page the unit freed itself has its before-image in the journal,
    // which gives back all of it; any other needs its link restored.
    if (!d_.unit.FreedPage(key_number_, head)) d_.unit.NoteTaken(key_number_, head, link);
    key.first_free = link;
    --key.number_free;
    *page = head;
  } else {
    const int32_t next = key.tree.number_of_pages + 1;
    // The index grows before the count does, so a failed growth leaves the key's page count as it
    // was. A key with fewer pages than the file has super pages needs no growth.
    if (next > d_.super_pages) {
      const StoreCode code = d_.unit.GrowIndex(d_);
      if (code != kStoreOk) return code;
    }
    key.tree.number_of_pages = next;
    *page = next;
  }
  key.changed = true;
  d_.unit.NoteAllocated(key_number_, *page);
  // Content left in the pool under this number belongs to the page's former use.
  pool_.Drop(IdOf(d_, key_number_, *page));
  return kStoreOk;
}

StoreCode KeyPages::Free(int32_t page) {
  StoreCode code = CheckPage(page);
  if (code != kStoreOk) return code;
  KeyState& key = d_.Key(key_number_);
  d_.unit.TouchHeader(d_, key_number_);
  // The link below overwrites the page's first 4 bytes, so its old state is noted first.
  if ((code = NoteBefore(page)) != kStoreOk) return code;
  uint8_t link[4];
  PutLe32(link, static_cast<uint32_t>(key.first_free));
  code = d_.unit.Write(d_, FileKind::kIndex, d_.PageOffset(key_number_, page), link, sizeof link);
  if (code != kStoreOk) return code;
  // A changed copy left in the pool could later be written over the link.
  pool_.Drop(IdOf(d_, key_number_, page));
  d_.unit.NoteFreedPage(key_number_, page);
  // The chain changes only once the link is accepted. Freeing page 9 with 7 as head stores 7 in
  // page 9 and makes 9 the head.
  key.first_free = page;
  ++key.number_free;
  key.changed = true;
  return kStoreOk;
}
