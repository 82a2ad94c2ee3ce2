// Index page bytes <-> IndexPage, and the key length behind a stored page size.
#include "store/pager/index_format.h"

#include <algorithm>
#include <cstring>
#include <string_view>

// Recovers the key length behind a stored page size and converts pages between packed bytes and
// IndexPage. The key length K sets the entry stride of K + 9 bytes, so a page must be decoded with
// the same one it was encoded with. Decoding refuses what does not fit, while encoding cuts it
// down to the limits.
StoreCode KeyLengthFromPageSize(int32_t page_size, int* key_length) {
  // 10000 * (P - 564) / 62 = 10000 * K for a page size from the formula;
  // 64-bit arithmetic keeps a damaged page size from overflowing.
  const int64_t v = (static_cast<int64_t>(page_size) * 10000 - 60000) / 62 - 90000;
  // A size off the formula leaves a remainder: 2114 gives v = 250000, 2115 gives 250161.
  if (v % 10000 != 0) return kMaxKeyLenTooSmall;
  if (v < 10000 || v > 10000 * kMaxKeyLength) return kPageSizeIncompatible;
  *key_length = static_cast<int>(v / 10000);
  return kStoreOk;
}

StoreCode DecodePage(const uint8_t* bytes, int key_length, IndexPage* page) {
  const uint16_t count = GetLe16(bytes);
  // 62 entries fill the page exactly, 6 + 62 * (K + 9) = 62 * K + 564, so a larger count would run
  // past it.
  if (count > kEntriesPerPage) return kConsistencyEndangered;
  const uint8_t* first = bytes + kPageHeadSize;
  const int entry_size = EntrySize(key_length);
  // Every key length is checked before the page is reset, so a refusal leaves the caller's page as
  // it was.
  for (int j = 0; j < count; ++j) {
    if (first[j * entry_size + 8] > key_length) return kConsistencyEndangered;
  }
  *page = IndexPage{};
  page->count = count;
  page->child0 = GetLeI32(bytes + 2);
  for (int j = 0; j < count; ++j) {
    const uint8_t* e = first + j * entry_size;
    IndexEntry& entry = page->entries[j];
    entry.record = GetLeI32(e);
    entry.child = GetLeI32(e + 4);
    entry.key.Set(std::string_view(reinterpret_cast<const char*>(e + 9), e[8]));
  }
  return kStoreOk;
}

uint32_t EncodePage(const IndexPage& page, int key_length, uint8_t* bytes) {
  const int count = std::min<int>(page.count, kEntriesPerPage);
  PutLe16(bytes, static_cast<uint16_t>(count));
  PutLe32(bytes + 2, static_cast<uint32_t>(page.child0));
  const int entry_size = EntrySize(key_length);
  for (int j = 0; j < count; ++j) {
    uint8_t* e = bytes + kPageHeadSize + j * entry_size;
    const IndexEntry& entry = page.entries[j];
    const size_t length = std::min<size_t>(entry.key.size(), key_length);
    PutLe32(e, static_cast<uint32_t>(entry.record));
    PutLe32(e + 4, static_cast<uint32_t>(entry.child));
    e[8] = static_cast<uint8_t>(length);
    std::memcpy(e + 9, entry.key.text, length);
    std::memset(e + 9 + length, 0, key_length - length);  // spare positions carry no stale bytes
  }
  return kPageHeadSize + count * entry_size;
}
