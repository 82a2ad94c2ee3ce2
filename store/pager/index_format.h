// The index file's layout: key headers in super page 0, one B-tree page per
// key slot of every further super page.
//
// Key header (26 bytes at slot offset O(i) of super page 0):
//   0  4  first free page (-1: chain empty)   16 4  root (0: empty tree)
//   4  4  number of free pages                20 1  duplicates (1 allowed)
//   8  4  number of pages allocated           21 1  reserved, written 0
//   12 4  page size P = 62 * K + 564          22 4  entries in the tree
// Page (P bytes at n * S + O(i); a write covers the head and c entries):
//   0 2 entry count c (0..62)   2 4 child 0   6 + (j-1)(K+9): entry j
// Entry (K + 9 bytes): 0 4 record number, 4 4 child j, 8 K+1 key (length
// byte, K character positions). A free page holds its free-chain link in
// its first 4 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "store/files/status_codes.h"
#include "support/layout.h"

constexpr int kMaxKeyLength = 30;
constexpr int kEntriesPerPage = 62;
constexpr int kMinEntries = 31;
constexpr int kMaxHeight = 8;
constexpr int kPageHeadSize = 6;
constexpr int kMaxKeys = 100;

struct KeyHeaderRecord {
  LeI32 first_free;
  LeI32 number_free;
  LeI32 number_of_pages;
  LeI32 page_size;
  LeI32 root;
  uint8_t duplicates;
  uint8_t reserved;
  LeI32 entries;
};
static_assert(sizeof(KeyHeaderRecord) == 26);
static_assert(offsetof(KeyHeaderRecord, root) == 16);
static_assert(offsetof(KeyHeaderRecord, duplicates) == 20);
static_assert(offsetof(KeyHeaderRecord, entries) == 22);

// A page in memory, entries widened to the longest key.
struct IndexEntry {
  int32_t record = 0;
  int32_t child = 0;
  PString<kMaxKeyLength> key;
};
struct IndexPage {
  uint16_t count = 0;
  int32_t child0 = 0;
  IndexEntry entries[kEntriesPerPage];  // entries[0] is entry 1
};

constexpr int32_t PageSize(int key_length) { return 62 * key_length + 564; }
constexpr int EntrySize(int key_length) { return key_length + 9; }

// The key length that page_size was made for: 10121 when page_size does not
// come from the formula, 10120 when its key length lies outside 1..30.
[[nodiscard]] StoreCode KeyLengthFromPageSize(int32_t page_size, int* key_length);

// Page bytes <-> page; bytes hold a page of PageSize(key_length) bytes.
// REQUIRES: key_length in 1..kMaxKeyLength. Decode refuses (10170) a count above 62 or a key
// length byte above key_length instead of trusting damaged bytes.
[[nodiscard]] StoreCode DecodePage(const uint8_t* bytes, int key_length, IndexPage* page);
// Writes the head and the page's entries; returns the number of bytes to write.
uint32_t EncodePage(const IndexPage& page, int key_length, uint8_t* bytes);
