// Variable-length records: chains of sections in the data file's slots.
//
// First section (S bytes): 0 the record's first bytes (at most S - 6),
// S - 6 their count (2), S - 4 the first continuation section (4; 0 = none).
// Continuation: 0 the byte 1, 1 the next bytes (at most S - 7), S - 6 their
// count (2), S - 4 the next continuation section (4; 0 = end).
#include <algorithm>
#include <cstring>
#include <set>

#include "platform/heap.h"
#include "store/files/file_io.h"
#include "store/records.h"
#include "store/store.h"
#include "store/store_state.h"

namespace {

constexpr uint8_t kContinuationMark = 1;

struct Sections {
  uint8_t* buffer;
  int32_t size;  // S
  int32_t first_capacity() const { return size - 6; }
  int32_t capacity() const { return size - 7; }
  // The continuation sections a record of length bytes needs.
  int32_t parts(int64_t length) const {
    return length > first_capacity()
               ? static_cast<int32_t>((length - first_capacity() + capacity() - 1) / capacity())
               : 0;
  }
  uint16_t count() const { return GetLe16(buffer + size - 6); }
  int32_t link() const { return GetLeI32(buffer + size - 4); }
  void SetTail(uint16_t count, int32_t link) {
    PutLe16(buffer + size - 6, count);
    PutLe32(buffer + size - 4, static_cast<uint32_t>(link));
  }
};

// The section buffer for d, or nullptr with 10411 when it is missing or
// smaller than d's record length.
uint8_t* SectionBuffer(const Descriptor& d) {
  StoreState& store = TheStore();
  if (!store.section_buffer_allocated ||
      store.section_buffer.size() < static_cast<size_t>(d.header.record_length)) {
    SetStoreError(kNoWorkBufferMemory);
    return nullptr;
  }
  return store.section_buffer.data();
}

// Writes bytes as a chain of continuation sections, last part first, and
// gives the number of the first.
StoreCode WriteChain(Descriptor& d, const uint8_t* bytes, int32_t length, int32_t* start) {
  Sections s{SectionBuffer(d), d.header.record_length};
  if (s.buffer == nullptr) return StoreError();
  const int32_t parts = (length + s.capacity() - 1) / s.capacity();
  int32_t link = 0;
  for (int32_t part = parts; part >= 1; --part) {
    const int32_t from = (part - 1) * s.capacity();
    const int32_t count = std::min(s.capacity(), length - from);
    std::memset(s.buffer, 0, s.size);
    s.buffer[0] = kContinuationMark;
    std::memcpy(s.buffer + 1, bytes + from, count);
    s.SetTail(static_cast<uint16_t>(count), link);
    const StoreCode code = AddRecordTo(d, &link, s.buffer);
    if (code != kStoreOk) return code;
  }
  *start = link;
  return kStoreOk;
}

// Fills the buffer as the first section of a record of length bytes.
void FillFirst(Sections& s, const uint8_t* bytes, int32_t length, int32_t link) {
  const int32_t count = std::min(length, s.first_capacity());
  std::memset(s.buffer, 0, s.size);
  std::memcpy(s.buffer, bytes, count);
  s.SetTail(static_cast<uint16_t>(count), link);
}

// Frees the chain of continuation sections from link on of the record
// whose first section is slot first. Stops at a link outside the file, at a
// slot that is no continuation section, and at a slot the walk reached
// before (a damaged chain looping back, perhaps to a slot freed on the way
// whose new link starts with the byte 1), so that no slot is ever freed
// twice (what stays is left to a rebuild).
StoreCode FreeChain(Descriptor& d, int32_t first, int32_t link) {
  Sections s{SectionBuffer(d), d.header.record_length};
  if (s.buffer == nullptr) return StoreError();
  std::set<int32_t> visited{first};
  while (link != 0 && IsSlot(d.header, link) && visited.insert(link).second) {
    StoreCode code = ReadSlots(d, SlotOffset(d.header, link), s.buffer, s.size);
    if (code != kStoreOk) {
      SetStoreError(code);
      return code;
    }
    if (s.buffer[0] != kContinuationMark) break;
    const int32_t next = s.link();
    if ((code = DeleteRecordOf(d, link)) != kStoreOk) return code;
    link = next;
  }
  return kStoreOk;
}

}  // namespace

bool AllocVariableBuffer(FileBlock handle) {
  ResetStatus();
  Descriptor* d = EnterFileBlock(handle);
  if (d == nullptr) return false;
  FreeVariableBuffer();
  return ReserveSectionBuffer(static_cast<uint32_t>(d->header.record_length));
}

bool ReserveSectionBuffer(uint32_t size) {
  StoreState& store = TheStore();
  if (store.section_buffer_allocated && store.section_buffer.size() >= size) return true;
  FreeVariableBuffer();
  if (platform::TheHeap().LargestFreeBlock() < size || !platform::TheHeap().Take(size)) {
    return false;
  }
  store.section_buffer.assign(size, 0);
  store.section_buffer_allocated = true;
  return true;
}

void FreeVariableBuffer() {
  StoreState& store = TheStore();
  if (!store.section_buffer_allocated) return;
  platform::TheHeap().Give(static_cast<uint32_t>(store.section_buffer.size()));
  store.section_buffer.clear();
  store.section_buffer_allocated = false;
}

void AddVariableRecord(FileBlock handle, int32_t& record_number, const void* record,
                       uint16_t length) {
  ResetStatus();
  Descriptor* d = EnterFileBlock(handle);
  if (d == nullptr) return;
  OperationRules rules(*d, Access::kWrite);
  if (!rules.ok()) return;
  const auto* bytes = static_cast<const uint8_t*>(record);
  Sections s{SectionBuffer(*d), d->header.record_length};
  if (s.buffer == nullptr) return;
  int32_t link = 0;
  if (length > s.first_capacity() &&
      WriteChain(*d, bytes + s.first_capacity(), length - s.first_capacity(), &link) != kStoreOk) {
    return;
  }
  FillFirst(s, bytes, length, link);
  int32_t first = 0;
  if (AddRecordTo(*d, &first, s.buffer) == kStoreOk) record_number = first;
}

// Most chains lie in the slots just before their first section: the chain
// is written last part first onto the end of the file, and the first
// section after it. So many slots are read together with the first one.
constexpr int32_t kChainWindowSlots = 8;

void GetVariableRecord(FileBlock handle, int32_t record_number, void* destination,
                       uint16_t& length, uint32_t capacity) {
  ResetStatus();
  length = 0;
  Descriptor* d = EnterFileBlock(handle);
  if (d == nullptr) return;
  OperationRules rules(*d, Access::kRead);
  if (!rules.ok()) return;
  Sections s{SectionBuffer(*d), d->header.record_length};
  if (s.buffer == nullptr) return;
  auto* out = static_cast<uint8_t*>(destination);
  const uint32_t allowed = std::min<uint32_t>(capacity, kMaxVariableRead);
  // The slots before the first section that a chain of the allowed length
  // can take, and whether they could be read at once.
  const int32_t wanted = std::min<int32_t>(kChainWindowSlots - 1, s.parts(allowed));
  int32_t window_first = record_number;
  std::vector<uint8_t>& window = TheStore().chain_window;
  if (IsSlot(d->header, record_number) && wanted > 0) {
    window_first = std::max(1, record_number - wanted);
    window.resize(size_t(record_number - window_first + 1) * s.size);
    if (ReadSlots(*d, SlotOffset(d->header, window_first), window.data(),
                  static_cast<uint32_t>(window.size())) != kStoreOk) {
      window_first = record_number;  // one read per section after all
      ResetStatus();
    }
  }
  // The section in slot n: from the window, else read on its own.
  const auto section = [&](int32_t n) -> bool {
    if (n >= window_first && n <= record_number && window_first < record_number) {
      std::memcpy(s.buffer, &window[size_t(n - window_first) * s.size], s.size);
      return true;
    }
    return GetRecordOf(*d, n, s.buffer) == kStoreOk;
  };
  uint32_t copied = 0;
  if (!section(record_number)) return;
  uint32_t count = std::min<uint32_t>(s.count(), s.first_capacity());
  bool too_long = count > allowed;
  count = std::min(count, allowed);
  std::memcpy(out, s.buffer, count);
  copied = count;
  // A chain written here has full sections but the last, so a chain of
  // more sections (a cycle among them) is too long.
  const int32_t most_sections = kMaxVariableRead / s.capacity() + 1;
  int32_t sections = 0;
  int32_t link = s.link();
  while (link != 0 && !too_long) {
    if (!IsSlot(d->header, link)) {
      SetStoreError(kConsistencyEndangered);
      break;
    }
    if (link == record_number || ++sections > most_sections || copied == allowed) {
      too_long = true;
      break;
    }
    if (!section(link)) break;
    count = std::min<uint32_t>(s.count(), s.capacity());
    if (count > allowed - copied) {
      too_long = true;
      count = allowed - copied;
    }
    std::memcpy(out + copied, s.buffer + 1, count);
    copied += count;
    link = s.link();
  }
  length = static_cast<uint16_t>(copied);
  if (too_long) SetStoreError(kTooMuchRecords);
}

namespace {

// The continuation sections of record r, in chain order; false when the
// chain is not a sound one of at most most sections.
bool ChainOf(Descriptor& d, Sections& s, int32_t record_number, int32_t most,
             std::vector<int32_t>* chain) {
  if (ReadSlots(d, SlotOffset(d.header, record_number), s.buffer, s.size) != kStoreOk) {
    return false;
  }
  for (int32_t link = s.link(); link != 0; link = s.link()) {
    if (!IsSlot(d.header, link) || static_cast<int32_t>(chain->size()) >= most ||
        link == record_number) {
      return false;
    }
    if (ReadSlots(d, SlotOffset(d.header, link), s.buffer, s.size) != kStoreOk ||
        s.buffer[0] != kContinuationMark) {
      return false;
    }
    chain->push_back(link);
  }
  return true;
}

// Writes a record over sections that keep their numbers: the chain's
// shape stays, so a crash or a repeat leaves a sound chain.
StoreCode RewriteInPlace(Descriptor& d, Sections& s, int32_t record_number,
                         const std::vector<int32_t>& chain, const uint8_t* bytes,
                         int32_t length) {
  for (size_t j = 0; j < chain.size(); ++j) {
    const int32_t from = s.first_capacity() + static_cast<int32_t>(j) * s.capacity();
    const int32_t count = std::min(s.capacity(), length - from);
    std::memset(s.buffer, 0, s.size);
    s.buffer[0] = kContinuationMark;
    std::memcpy(s.buffer + 1, bytes + from, count);
    s.SetTail(static_cast<uint16_t>(count), j + 1 < chain.size() ? chain[j + 1] : 0);
    const StoreCode code = PutRecordOf(d, chain[j], s.buffer);
    if (code != kStoreOk) return code;
  }
  FillFirst(s, bytes, length, chain.empty() ? 0 : chain.front());
  return PutRecordOf(d, record_number, s.buffer);
}

// Inside a locked unit: what was done so far is written out, so that a
// section chain is in place before a first section refers to it.
StoreCode Settle(Descriptor& d) {
  if (!d.unit.locked()) return kStoreOk;
  const StoreCode code = d.unit.EndEarly(d);
  SetStoreError(code);
  return code;
}

}  // namespace

void PutVariableRecord(FileBlock handle, int32_t record_number, const void* record,
                       uint16_t length) {
  ResetStatus();
  Descriptor* d = EnterFileBlock(handle);
  if (d == nullptr) return;
  OperationRules rules(*d, Access::kWrite);
  if (!rules.ok()) return;
  if (record_number == 0) return SetStoreError(kPutRecordZero);
  if (!IsSlot(d->header, record_number)) return SetStoreError(kConsistencyEndangered);
  const auto* bytes = static_cast<const uint8_t*>(record);
  Sections s{SectionBuffer(*d), d->header.record_length};
  if (s.buffer == nullptr) return;
  const int32_t parts = s.parts(length);
  // A record that keeps its number of sections is written over them.
  std::vector<int32_t> chain;
  if (ChainOf(*d, s, record_number, parts, &chain) &&
      static_cast<int32_t>(chain.size()) == parts) {
    (void)RewriteInPlace(*d, s, record_number, chain, bytes, length);
    return;
  }
  if (Settle(*d) != kStoreOk) return;
  int32_t link = 0;
  if (parts > 0 &&
      WriteChain(*d, bytes + s.first_capacity(), length - s.first_capacity(), &link) != kStoreOk) {
    return;
  }
  uint8_t old_link_bytes[4];
  StoreCode code =
      ReadSlots(*d, SlotOffset(d->header, record_number) + s.size - 4, old_link_bytes, 4);
  if (code != kStoreOk) return SetStoreError(code);
  if (Settle(*d) != kStoreOk) return;
  FillFirst(s, bytes, length, link);
  if (PutRecordOf(*d, record_number, s.buffer) != kStoreOk) return;
  if (Settle(*d) != kStoreOk) return;
  // The old chain goes only once the record no longer refers to it.
  (void)FreeChain(*d, record_number, GetLeI32(old_link_bytes));
}

void DeleteVariableRecord(FileBlock handle, int32_t record_number) {
  ResetStatus();
  Descriptor* d = EnterFileBlock(handle);
  if (d == nullptr) return;
  OperationRules rules(*d, Access::kWrite);
  if (!rules.ok()) return;
  if (record_number == 0) return SetStoreError(kDeleteRecordZero);
  Sections s{SectionBuffer(*d), d->header.record_length};
  if (s.buffer == nullptr) return;
  if (!IsSlot(d->header, record_number)) return SetStoreError(kConsistencyEndangered);
  StoreCode code = ReadSlots(*d, SlotOffset(d->header, record_number), s.buffer, s.size);
  if (code != kStoreOk) return SetStoreError(code);
  // A first section no longer starting with four zero bytes was deleted
  // already: nothing is freed twice.
  if (GetLe32(s.buffer) != 0) return;
  const int32_t link = s.link();
  if (DeleteRecordOf(*d, record_number) != kStoreOk) return;
  (void)FreeChain(*d, record_number, link);
}
