// A key of an open file block as its pager keeps it: the key's header in
// host order and where its pages lie in the index file.
#pragma once

#include <cstdint>

#include "store/pager/index_format.h"

// The key's header as the tree sees it, in host order. The tree changes
// root and entries; the page counters belong to the pages it works through.
struct TreeHeader {
  int32_t root = 0;      // 0 for an empty tree
  int32_t entries = 0;   // number of entries (UsedKeys)
  int32_t number_of_pages = 0;  // highest page number allocated
  bool duplicates = false;
};

struct KeyState {
  int key_length = 0;
  int32_t page_size = 0;
  int32_t slot_offset = 0;  // O(i) within a super page
  int32_t first_free = -1;
  int32_t number_free = 0;
  TreeHeader tree;
  bool changed = false;  // header differs from the file (outside save mode)
};

// The one encoding of a key header, for every place that writes one.
KeyHeaderRecord EncodeKeyHeader(const KeyState& key);
// Takes the counters of a key header read from the file (free chain,
// pages, root, entries) into the key's state.
void TakeKeyCounters(const KeyHeaderRecord& record, KeyState* key);
