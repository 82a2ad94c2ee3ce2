// Data file slots through the pager's unit.
#include "store/data/slots.h"

#include "store/files/file_io.h"
#include "support/layout.h"

StoreCode TakeSlot(Pager& p, const void* record, int32_t* slot) {
  DataHeader& h = p.header;
  // The header is announced to the unit before any field changes; this must stay ahead of the
  // changes below.
  p.unit.TouchHeader(p, 0);
  if (h.first_free != kEndOfChain) {
    if (!IsSlot(h, h.first_free)) return kConsistencyEndangered;
    uint8_t link_bytes[4];
    const StoreCode code = p.unit.ReadData(p, SlotOffset(h, h.first_free), link_bytes, 4);
    if (code != kStoreOk) return code;
    const int32_t link = GetLeI32(link_bytes);
    // A slot linked to itself would be handed out again by the next call, so it is refused before
    // the header changes.
    if (!IsLink(h, link) || link == h.first_free) return kConsistencyEndangered;
    // Must come before first_free moves on, since it passes the old head. With a chain 3, 1 the
    // call gives out slot 3 and leaves 1 as the head.
    p.unit.NoteTaken(0, h.first_free, link);
    *slot = h.first_free;
    h.first_free = link;
    --h.number_free;
  } else {
    *slot = ++h.number_of_records;
  }
  p.header_changed = true;
  return p.unit.Write(p, FileKind::kData, SlotOffset(h, *slot), record,
                      static_cast<uint32_t>(h.record_length));
}

// The slot becomes the new head of the chain: its first four bytes take the old head as link, and
// the header follows once that write has succeeded.
StoreCode FreeSlot(Pager& p, int32_t slot) {
  DataHeader& h = p.header;
  if (!IsSlot(h, slot)) return kConsistencyEndangered;
  p.unit.TouchHeader(p, 0);
  if (p.save_mode) {
    // The bytes the file held when the unit began (a slot the unit
    // appended needs none: a repair cuts it off).
    uint8_t original[4] = {0, 0, 0, 0};
    if (p.unit.SlotOnDisk(slot)) {
      const StoreCode code = ReadAt(p.data, SlotOffset(h, slot), original, 4, p.trail);
      if (code != kStoreOk) return code;
    }
    p.unit.NoteFreedSlot(p, slot, GetLeI32(original));
  }
  uint8_t link[4];
  PutLe32(link, static_cast<uint32_t>(h.first_free));
  const StoreCode code = p.unit.Write(p, FileKind::kData, SlotOffset(h, slot), link, 4);
  if (code != kStoreOk) return code;
  h.first_free = slot;
  ++h.number_free;
  p.header_changed = true;
  return kStoreOk;
}

StoreCode RewriteSlot(Pager& p, int32_t slot, const void* record) {
  const int64_t offset = SlotOffset(p.header, slot);
  const auto length = static_cast<uint32_t>(p.header.record_length);
  // Inside a locked unit the record goes through the unit, to be kept or undone with the rest;
  // otherwise it is written straight to the file.
  if (p.save_mode && p.unit.locked()) {
    return p.unit.Write(p, FileKind::kData, offset, record, length);
  }
  StoreCode code = WriteAt(p.data, offset, record, length, p.trail);
  if (code == kStoreOk && p.save_mode && !p.network) code = CommitFile(p.data, p.trail);
  return code;
}
