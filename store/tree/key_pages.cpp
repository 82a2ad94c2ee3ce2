// A key's pages on the pager: views and copies through the pool, changes
// noted in the unit, and page allocation from the free chain.
#include "store/tree/key_pages.h"

#include "store/files/file_io.h"

KeyPages::KeyPages(Pager& pager, int key_number)
    : pager_(pager), key_number_(key_number), pool_(*pager.pool) {}

StoreCode KeyPages::CheckPage(int32_t page) const {
  const KeyState& key = pager_.keys[key_number_ - 1];
  // A page must lie within the key's own count and within the pages the pager has room for; the
  // header's count alone may be damaged.
  if (page < 1 || page > key.tree.number_of_pages || page > pager_.super_pages) {
    return kConsistencyEndangered;
  }
  return kStoreOk;
}

StoreCode KeyPages::View(int32_t page, const IndexPage** out) {
  StoreCode code = CheckPage(page);
  if (code != kStoreOk) return code;
  const PageId id = pager_.IdOf(key_number_, page);
  // A hit leaves the pool's stamp alone: a view changes nothing.
  if (const IndexPage* cached = pool_.Find(id)) {
    *out = cached;
    return kStoreOk;
  }
  IndexPage* buffer = nullptr;
  bool fresh = false;
  code = pool_.Claim(id, &pager_, &buffer, &fresh);
  if (code != kStoreOk) return code;
  if (fresh) {
    code = ReadPageFromFile(pager_, key_number_, page, buffer);
    // The claimed buffer holds no valid page after a failed read. Left in the pool, it would be a
    // hit for the next View and pass as the page.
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
  // The first state is the one to keep: once the unit knows the page, noting it again would record
  // a half-changed page as the original.
  if (pager_.unit.KnowsPage(key_number_, page)) return kStoreOk;
  const IndexPage* before = nullptr;
  const StoreCode code = View(page, &before);
  if (code == kStoreOk) pager_.unit.NoteBefore(pager_, key_number_, page, *before);
  return code;
}

StoreCode KeyPages::Write(int32_t page, const IndexPage& in) {
  StoreCode code = CheckPage(page);
  // The old contents must be noted before the buffer is overwritten below. fresh needs no check
  // here, because the whole page is replaced and nothing has to be read first.
  if (code == kStoreOk) code = NoteBefore(page);
  if (code != kStoreOk) return code;
  const PageId id = pager_.IdOf(key_number_, page);
  IndexPage* buffer = nullptr;
  bool fresh = false;
  code = pool_.Claim(id, &pager_, &buffer, &fresh);
  if (code != kStoreOk) return code;
  *buffer = in;
  pool_.MarkDirty(id);
  pager_.unit.NoteChanged(pager_, key_number_, page);
  return kStoreOk;
}

StoreCode KeyPages::Allocate(int32_t* page) {
  KeyState& key = pager_.Key(key_number_);
  pager_.unit.TouchHeader(pager_, key_number_);
  // With an empty chain, or once the unit has taken from it in this call, the page comes from the
  // end of the key's pages instead.
  if (key.first_free != kEndOfChain && !pager_.unit.TookFromChainInCall(key_number_)) {
    const int32_t head = key.first_free;
    if (head < 1 || head > key.tree.number_of_pages) return kConsistencyEndangered;
    int32_t link = 0;
    const int64_t offset = pager_.PageOffset(key_number_, head);
    // The unit may hold a newer link than the file, so it is asked first; the file's four bytes
    // count only when nothing is pending.
    if (auto held = pager_.unit.PendingLink(offset)) {
      link = *held;
    } else {
      uint8_t bytes[4];
      const StoreCode code = ReadAt(pager_.index, offset, bytes, sizeof bytes, pager_.trail);
      if (code != kStoreOk) return code;
      link = GetLeI32(bytes);
    }
    // A page linked to itself would be handed out again and again. The check comes before
    // first_free moves, so a bad link leaves the chain's head as it was.
    if (link == head || (link != kEndOfChain && (link < 1 || link > key.tree.number_of_pages))) {
      return kConsistencyEndangered;
    }
    // A page the unit freed itself has its before-image in the journal,
    // which gives back all of it; any other needs its link restored.
    if (!pager_.unit.FreedPage(key_number_, head)) pager_.unit.NoteTaken(key_number_, head, link);
    key.first_free = link;
    --key.number_free;
    *page = head;
  } else {
    const int32_t next = key.tree.number_of_pages + 1;
    // With 5 pages in use and room for 5, page 6 needs the index to grow first. The count is
    // raised only after that succeeds.
    if (next > pager_.super_pages) {
      const StoreCode code = pager_.unit.GrowIndex(pager_);
      if (code != kStoreOk) return code;
    }
    key.tree.number_of_pages = next;
    *page = next;
  }
  key.changed = true;
  pager_.unit.NoteAllocated(key_number_, *page);
  // A buffer left from the number's earlier use would be a hit in View and show old contents.
  pool_.Drop(pager_.IdOf(key_number_, *page));
  return kStoreOk;
}

StoreCode KeyPages::Free(int32_t page) {
  StoreCode code = CheckPage(page);
  if (code != kStoreOk) return code;
  KeyState& key = pager_.Key(key_number_);
  pager_.unit.TouchHeader(pager_, key_number_);
  // The link written below replaces the first four bytes of the page, so its old state has to be
  // noted first.
  if ((code = NoteBefore(page)) != kStoreOk) return code;
  uint8_t link[4];
  // The freed page becomes the head and points to the old one: with 5 at the head, freeing 7
  // writes 5 into page 7 and sets first_free to 7. The header fields change only after the write
  // succeeded.
  PutLe32(link, static_cast<uint32_t>(key.first_free));
  code = pager_.unit.Write(pager_, FileKind::kIndex, pager_.PageOffset(key_number_, page), link, sizeof link);
  if (code != kStoreOk) return code;
  pool_.Drop(pager_.IdOf(key_number_, page));
  pager_.unit.NoteFreedPage(key_number_, page);
  key.first_free = page;
  ++key.number_free;
  key.changed = true;
  return kStoreOk;
}
