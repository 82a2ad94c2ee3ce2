// A key's pages on the pager: views and copies through the pool, changes
// noted in the unit, and page allocation from the free chain.
#include "store/tree/key_pages.h"

#include "store/files/file_io.h"

KeyPages::KeyPages(Pager& pager, int key_number)
    : d_(pager), key_number_(key_number), pool_(*pager.pool) {}

StoreCode KeyPages::CheckPage(int32_t page) const {
  const KeyState& key = d_.keys[key_number_ - 1];
  if (page < 1 || page > key.tree.number_of_pages || page > d_.super_pages) {
    return kConsistencyEndangered;
  }
  return kStoreOk;
}

StoreCode KeyPages::View(int32_t page, const IndexPage** out) {
  StoreCode code = CheckPage(page);
  if (code != kStoreOk) return code;
  const PageId id = d_.IdOf(key_number_, page);
  // A hit leaves the pool's stamp alone: a view changes nothing.
  if (const IndexPage* cached = pool_.Find(id)) {
    *out = cached;
    return kStoreOk;
  }
  IndexPage* buffer = nullptr;
  bool fresh = false;
  code = pool_.Claim(id, &d_, &buffer, &fresh);
  if (code != kStoreOk) return code;
  if (fresh) {
    code = ReadPageFromFile(d_, key_number_, page, buffer);
    if (code != kStoreOk) {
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
  if (d_.unit.KnowsPage(key_number_, page)) return kStoreOk;
  const IndexPage* before = nullptr;
  const StoreCode code = View(page, &before);
  if (code == kStoreOk) d_.unit.NoteBefore(key_number_, page, *before);
  return code;
}

StoreCode KeyPages::Write(int32_t page, const IndexPage& in) {
  StoreCode code = CheckPage(page);
  if (code == kStoreOk) code = NoteBefore(page);
  if (code != kStoreOk) return code;
  const PageId id = d_.IdOf(key_number_, page);
  IndexPage* buffer = nullptr;
  bool fresh = false;
  code = pool_.Claim(id, &d_, &buffer, &fresh);
  if (code != kStoreOk) return code;
  *buffer = in;
  pool_.MarkDirty(id);
  d_.unit.NoteChanged(key_number_, page);
  return kStoreOk;
}

StoreCode KeyPages::Allocate(int32_t* page) {
  KeyState& key = d_.Key(key_number_);
  d_.unit.TouchHeader(d_, key_number_);
  if (key.first_free != kEndOfChain && !d_.unit.TookFromChainInCall(key_number_)) {
    const int32_t head = key.first_free;
    if (head < 1 || head > key.tree.number_of_pages) return kConsistencyEndangered;
    int32_t link = 0;
    const int64_t offset = d_.PageOffset(key_number_, head);
    if (auto held = d_.unit.PendingLink(offset)) {
      link = *held;
    } else {
      uint8_t bytes[4];
      const StoreCode code = ReadAt(d_.index, offset, bytes, sizeof bytes, d_.trail);
      if (code != kStoreOk) return code;
      link = GetLeI32(bytes);
    }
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
    if (next > d_.super_pages) {
      const StoreCode code = d_.unit.GrowIndex(d_);
      if (code != kStoreOk) return code;
    }
    key.tree.number_of_pages = next;
    *page = next;
  }
  key.changed = true;
  d_.unit.NoteAllocated(key_number_, *page);
  pool_.Drop(d_.IdOf(key_number_, *page));
  return kStoreOk;
}

StoreCode KeyPages::Free(int32_t page) {
  StoreCode code = CheckPage(page);
  if (code != kStoreOk) return code;
  KeyState& key = d_.Key(key_number_);
  d_.unit.TouchHeader(d_, key_number_);
  if ((code = NoteBefore(page)) != kStoreOk) return code;
  uint8_t link[4];
  PutLe32(link, static_cast<uint32_t>(key.first_free));
  code = d_.unit.Write(d_, FileKind::kIndex, d_.PageOffset(key_number_, page), link, sizeof link);
  if (code != kStoreOk) return code;
  pool_.Drop(d_.IdOf(key_number_, page));
  d_.unit.NoteFreedPage(key_number_, page);
  key.first_free = page;
  ++key.number_free;
  key.changed = true;
  return kStoreOk;
}
