// B-tree search, insertion, deletion and cursor steps over PageAccess.
//
// A path lists (page, index) steps from the root. Above the last step the
// index names the child taken (0 = child 0, j = child of entry j). The last
// step either stands at entry j (1-based) or, while searching, at the gap
// in a leaf after its first j entries.
//
// Damaged files end in 10170 or a plain end, never in a crash or an endless
// walk. A page read for a change (or by Check) is validated in full, order
// included, so no change builds on a broken page. Searches and steps only
// view pages, and trust a view no further than they use it: the count, each
// index against it, the key of an entry they hand out, and each child they
// follow (a page in range, not already on the path, at most kMaxHeight deep).
// That keeps a step inside a leaf at a few instructions.
#include "store/tree/btree.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string_view>

namespace {

// Key strings in key order: bytes as unsigned characters, a prefix first.
int CompareStrings(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  if (n > 0) {
    const int c = std::memcmp(a.data(), b.data(), n);
    if (c != 0) return c < 0 ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

int CompareRecords(int32_t a, int32_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

// Entry order; with duplicates equal strings are ordered by record number.
int CompareEntries(const IndexEntry& a, const IndexEntry& b, bool duplicates) {
  const int c = CompareStrings(a.key.view(), b.key.view());
  return (c != 0 || !duplicates) ? c : CompareRecords(a.record, b.record);
}

// CompareEntries(a, b, duplicates) < 0, kept tight because every page read
// for a change is checked entry by entry.
bool InOrder(const IndexEntry& a, const IndexEntry& b, bool duplicates) {
  const size_t a_length = a.key.size();
  const size_t b_length = b.key.size();
  const int c = std::memcmp(a.key.text, b.key.text, std::min(a_length, b_length));
  if (c != 0) return c < 0;
  if (a_length != b_length) return a_length < b_length;
  return duplicates && a.record < b.record;
}

int32_t ChildAt(const IndexPage& page, int index) {
  return index == 0 ? page.child0 : page.entries[index - 1].child;
}

bool IsLeaf(const IndexPage& page) { return page.child0 == 0; }

void InsertAt(IndexPage* page, int pos, const IndexEntry& entry) {
  std::copy_backward(page->entries + pos, page->entries + page->count,
                     page->entries + page->count + 1);
  page->entries[pos] = entry;
  ++page->count;
}

void RemoveAt(IndexPage* page, int pos) {
  std::copy(page->entries + pos + 1, page->entries + page->count, page->entries + pos);
  --page->count;
}

}  // namespace

struct BTree::Target {
  std::string_view key;
  int32_t record = 0;
  bool by_record = false;  // false: the strings alone decide

  // The sign of entry - target.
  int Against(const IndexEntry& entry) const {
    const int c = CompareStrings(entry.key.view(), key);
    return (c != 0 || !by_record) ? c : CompareRecords(entry.record, record);
  }
};

struct BTree::Path {
  uint8_t depth = 0;
  KeyCursor::Step step[kMaxHeight];
  uint8_t count[kMaxHeight] = {};  // entry count of each page when it was read

  KeyCursor::Step& Last() { return step[depth - 1]; }
  bool Holds(int32_t page) const {
    for (int i = 0; i < depth; ++i) {
      if (step[i].page == page) return true;
    }
    return false;
  }
};

// One page's entries and child 0, with room for two pages and a separator.
struct BTree::Run {
  int32_t child0 = 0;
  int count = 0;
  IndexEntry entries[2 * kEntriesPerPage + 2];

  static Run Of(const IndexPage& page) {
    Run run;
    run.child0 = page.child0;
    run.count = page.count;
    std::copy(page.entries, page.entries + page.count, run.entries);
    return run;
  }
  // left, the separator (taking right's child 0), right.
  static Run Join(const Run& left, IndexEntry separator, const Run& right) {
    Run run = left;
    separator.child = right.child0;
    run.entries[run.count++] = separator;
    std::copy(right.entries, right.entries + right.count, run.entries + run.count);
    run.count += right.count;
    return run;
  }
  void Insert(int pos, const IndexEntry& entry) {
    std::copy_backward(entries + pos, entries + count, entries + count + 1);
    entries[pos] = entry;
    ++count;
  }
  // REQUIRES: count <= kEntriesPerPage.
  void ToPage(IndexPage* page) const {
    page->child0 = child0;
    page->count = static_cast<uint16_t>(count);
    std::copy(entries, entries + count, page->entries);
  }
  // The first left_count entries to left, the next one up as the separator
  // (the caller sets its child to right's page), the rest to right.
  void Split(int left_count, IndexPage* left, IndexEntry* separator, IndexPage* right) const {
    left->child0 = child0;
    left->count = static_cast<uint16_t>(left_count);
    std::copy(entries, entries + left_count, left->entries);
    *separator = entries[left_count];
    right->child0 = separator->child;
    right->count = static_cast<uint16_t>(count - left_count - 1);
    std::copy(entries + left_count + 1, entries + count, right->entries);
  }
};

struct BTree::CheckState {
  std::set<int32_t> seen;
  int leaf_depth = 0;
  int64_t entries = 0;
};

StoreCode BTree::ValidPage(int32_t page, const IndexPage& content) const {
  const TreeHeader& header = pages_.Header();
  const int32_t last_page = header.number_of_pages;
  const bool duplicates = header.duplicates;
  if (content.count < 1 || content.count > kEntriesPerPage) return kConsistencyEndangered;
  const bool leaf = IsLeaf(content);
  auto bad_child = [&](int32_t child) {
    return leaf ? child != 0 : (child < 1 || child > last_page || child == page);
  };
  if (bad_child(content.child0)) return kConsistencyEndangered;
  for (int j = 0; j < content.count; ++j) {
    const IndexEntry& entry = content.entries[j];
    if (entry.key.length > key_length_ || bad_child(entry.child)) return kConsistencyEndangered;
    if (j > 0 && !InOrder(content.entries[j - 1], entry, duplicates)) {
      return kConsistencyEndangered;
    }
  }
  return kStoreOk;
}

StoreCode BTree::ViewPage(int32_t page, const IndexPage** out) {
  if (page < 1 || page > pages_.Header().number_of_pages) return kConsistencyEndangered;
  if (StoreCode rc = pages_.View(page, out); rc != kStoreOk) return rc;
  const uint16_t count = (*out)->count;
  return count >= 1 && count <= kEntriesPerPage ? kStoreOk : kConsistencyEndangered;
}

StoreCode BTree::HandOut(const IndexEntry& entry, const IndexEntry** out) const {
  if (entry.key.length > key_length_) return kConsistencyEndangered;
  *out = &entry;
  return kStoreOk;
}

StoreCode BTree::ReadPage(int32_t page, IndexPage* out) {
  if (page < 1 || page > pages_.Header().number_of_pages) return kConsistencyEndangered;
  if (StoreCode rc = pages_.Read(page, out); rc != kStoreOk) return rc;
  return ValidPage(page, *out);
}

// ---- Searching and stepping -------------------------------------------

StoreCode BTree::Descend(const Target& target, bool inclusive, bool stop_at_equal, Path* path,
                         bool* equal) {
  path->depth = 0;
  if (equal != nullptr) *equal = false;
  int32_t page = pages_.Header().root;
  for (;;) {
    if (path->depth == kMaxHeight || path->Holds(page)) return kConsistencyEndangered;
    const IndexPage* content = nullptr;
    if (StoreCode rc = ViewPage(page, &content); rc != kStoreOk) return rc;
    int low = 0;
    int high = content->count;
    while (low < high) {
      const int mid = (low + high) / 2;
      const int c = target.Against(content->entries[mid]);
      if (c < 0 || (inclusive && c == 0)) {
        low = mid + 1;
      } else {
        high = mid;
      }
    }
    const uint8_t depth = path->depth++;
    path->count[depth] = static_cast<uint8_t>(content->count);
    if (stop_at_equal && low < content->count && target.Against(content->entries[low]) == 0) {
      path->step[depth] = {page, static_cast<uint8_t>(low + 1)};
      *equal = true;
      return kStoreOk;
    }
    path->step[depth] = {page, static_cast<uint8_t>(low)};
    if (IsLeaf(*content)) return kStoreOk;
    page = ChildAt(*content, low);
  }
}

StoreCode BTree::Push(Path* path, int32_t page, bool rightmost) {
  if (path->depth == kMaxHeight || path->Holds(page)) return kConsistencyEndangered;
  const IndexPage* content = nullptr;
  if (StoreCode rc = ViewPage(page, &content); rc != kStoreOk) return rc;
  const uint8_t count = static_cast<uint8_t>(content->count);
  path->count[path->depth] = count;
  path->step[path->depth++] = {page, rightmost ? count : uint8_t{0}};
  return kStoreOk;
}

StoreCode BTree::DescendToLeaf(Path* path, bool rightmost) {
  for (;;) {
    const KeyCursor::Step step = path->Last();
    const IndexPage* content = nullptr;
    if (StoreCode rc = ViewPage(step.page, &content); rc != kStoreOk) return rc;
    if (step.index > content->count) return kConsistencyEndangered;
    if (IsLeaf(*content)) return kStoreOk;
    if (StoreCode rc = Push(path, ChildAt(*content, step.index), rightmost); rc != kStoreOk) {
      return rc;
    }
  }
}

StoreCode BTree::EntryAfterGap(Path* path, const IndexEntry** entry) {
  *entry = nullptr;
  while (path->depth > 0) {
    KeyCursor::Step& step = path->Last();
    const IndexPage* content = nullptr;
    if (StoreCode rc = ViewPage(step.page, &content); rc != kStoreOk) return rc;
    if (step.index > content->count) return kConsistencyEndangered;
    if (step.index < content->count) return HandOut(content->entries[step.index++], entry);
    --path->depth;
  }
  return kStoreOk;
}

StoreCode BTree::EntryBeforeGap(Path* path, const IndexEntry** entry) {
  *entry = nullptr;
  while (path->depth > 0) {
    const KeyCursor::Step step = path->Last();
    const IndexPage* content = nullptr;
    if (StoreCode rc = ViewPage(step.page, &content); rc != kStoreOk) return rc;
    if (step.index > content->count) return kConsistencyEndangered;
    if (step.index > 0) return HandOut(content->entries[step.index - 1], entry);
    --path->depth;
  }
  return kStoreOk;
}

namespace {

void PlaceCursor(KeyCursor& cursor, const KeyCursor::Step* steps, uint8_t depth) {
  cursor.state = KeyCursor::State::kAtEntry;
  cursor.depth = depth;
  std::copy(steps, steps + depth, cursor.path);
}

}  // namespace

StoreCode BTree::Find(KeyCursor& cursor, const Key& key, int32_t* record) {
  if (pages_.Header().root == 0) {
    Clear(cursor);
    return kKeyNotFound;
  }
  const Target target{key.view(), 0, false};
  Path after;
  const IndexEntry* entry = nullptr;
  StoreCode rc = Descend(target, false, false, &after, nullptr);
  Path before = after;
  if (rc == kStoreOk) rc = EntryAfterGap(&after, &entry);
  if (rc != kStoreOk) {
    cursor.Invalidate();
    return rc;
  }
  if (entry != nullptr && entry->key.view() == key.view()) {
    PlaceCursor(cursor, after.step, after.depth);
    *record = entry->record;
    return kStoreOk;
  }
  // Not found. With duplicates the cursor stays at the first entry greater
  // than the key, without at the largest entry smaller than it.
  if (!pages_.Header().duplicates) {
    if (rc = EntryBeforeGap(&before, &entry); rc != kStoreOk) {
      cursor.Invalidate();
      return rc;
    }
    after = before;
  }
  if (entry != nullptr) {
    PlaceCursor(cursor, after.step, after.depth);
  } else {
    Clear(cursor);
  }
  return kKeyNotFound;
}

StoreCode BTree::Step(KeyCursor& cursor, Key* key, int32_t* record, bool forward) {
  StoreCode rc = kStoreOk;
  if (cursor.state == KeyCursor::State::kAtEntry) {
    if (cursor.depth < 1 || cursor.depth > kMaxHeight ||
        cursor.path[cursor.depth - 1].index < 1) {
      cursor.Invalidate();
      return kConsistencyEndangered;
    }
    const IndexEntry* entry = nullptr;
    rc = StepInLeaf(cursor, forward, &entry);
    if (rc != kStoreOk) {
      cursor.Invalidate();
      return rc;
    }
    if (entry != nullptr) {
      *key = entry->key;
      *record = entry->record;
      return kStoreOk;
    }
  }
  const TreeHeader& header = pages_.Header();
  const StoreCode at_end = forward ? kNoLargerKey : kNoSmallerKey;
  Path path;
  switch (cursor.state) {
    case KeyCursor::State::kInvalid: {
      if (!cursor.resume_by_key) {
        return forward ? kSequentialNotAllowedNext : kSequentialNotAllowedPrev;
      }
      if (header.root == 0) {
        Clear(cursor);
        return at_end;
      }
      // Forward from the gap after every entry <= (key, record), backward
      // from the gap before every entry >= it: the neighbours of that entry
      // whether or not it still exists.
      const Target target{key->view(), *record, header.duplicates};
      rc = Descend(target, forward, false, &path, nullptr);
      break;
    }
    case KeyCursor::State::kOutside:
      if (header.root == 0) return at_end;
      rc = Push(&path, header.root, !forward);
      if (rc == kStoreOk) rc = DescendToLeaf(&path, !forward);
      break;
    case KeyCursor::State::kAtEntry:
      // Not inside a leaf: up to a parent or down from an inner entry.
      path.depth = cursor.depth;
      std::copy(cursor.path, cursor.path + cursor.depth, path.step);
      // Entry j stands between gaps j - 1 and j.
      if (!forward) --path.Last().index;
      rc = DescendToLeaf(&path, !forward);
      break;
  }
  const IndexEntry* entry = nullptr;
  if (rc == kStoreOk) rc = forward ? EntryAfterGap(&path, &entry) : EntryBeforeGap(&path, &entry);
  if (rc != kStoreOk) {
    cursor.Invalidate();
    return rc;
  }
  if (entry == nullptr) {
    Clear(cursor);
    return at_end;
  }
  PlaceCursor(cursor, path.step, path.depth);
  *key = entry->key;
  *record = entry->record;
  return kStoreOk;
}

// The common step: the cursor stands in a leaf that holds the neighbour
// too, so only the cursor's index moves. entry stays nullptr otherwise.
StoreCode BTree::StepInLeaf(KeyCursor& cursor, bool forward, const IndexEntry** entry) {
  *entry = nullptr;
  KeyCursor::Step& last = cursor.path[cursor.depth - 1];
  const IndexPage* content = nullptr;
  const uint64_t stamp = pages_.ViewStamp();
  if (stamp != 0 && cursor.leaf_stamp == stamp && cursor.leaf != nullptr &&
      last.page == cursor.leaf_page) {
    content = cursor.leaf;  // nothing in the pages has changed since
  } else {
    if (StoreCode rc = ViewPage(last.page, &content); rc != kStoreOk) return rc;
    cursor.leaf = content;
    cursor.leaf_page = last.page;
    cursor.leaf_stamp = pages_.ViewStamp();
  }
  if (last.index > content->count) return kConsistencyEndangered;
  if (!IsLeaf(*content) || (forward ? last.index == content->count : last.index == 1)) {
    return kStoreOk;
  }
  const int next = forward ? last.index + 1 : last.index - 1;
  if (StoreCode rc = HandOut(content->entries[next - 1], entry); rc != kStoreOk) return rc;
  last.index = static_cast<uint8_t>(next);
  return kStoreOk;
}

const IndexEntry* BTree::StepInKeptLeaf(KeyCursor& cursor, bool forward, uint64_t stamp,
                                        int key_length) {
  if (cursor.state != KeyCursor::State::kAtEntry || stamp == 0 || cursor.leaf_stamp != stamp ||
      cursor.leaf == nullptr || cursor.depth < 1 || cursor.depth > kMaxHeight) {
    return nullptr;
  }
  KeyCursor::Step& last = cursor.path[cursor.depth - 1];
  const IndexPage& leaf = *cursor.leaf;
  if (last.page != cursor.leaf_page || !IsLeaf(leaf) || last.index < 1 || last.index > leaf.count) {
    return nullptr;
  }
  const int next = forward ? last.index + 1 : last.index - 1;
  if (next < 1 || next > leaf.count) return nullptr;
  const IndexEntry& entry = leaf.entries[next - 1];
  if (entry.key.length > key_length) return nullptr;  // the full step reports it
  last.index = static_cast<uint8_t>(next);
  return &entry;
}

StoreCode BTree::Next(KeyCursor& cursor, Key* key, int32_t* record) {
  return Step(cursor, key, record, true);
}

StoreCode BTree::Prev(KeyCursor& cursor, Key* key, int32_t* record) {
  return Step(cursor, key, record, false);
}

StoreCode BTree::FindAndRef(KeyCursor& cursor, Key* key, int32_t* record, int direction) {
  const StoreCode missing =
      direction > 0 ? kNoLargerKey : (direction < 0 ? kNoSmallerKey : kNoMatchingKeyAndRecord);
  if (pages_.Header().root == 0) {
    Clear(cursor);
    return missing;
  }
  // (key, record) pairs are unique in either kind of tree, so the pair
  // order is a valid search order in both.
  const Target target{key->view(), *record, true};
  Path path;
  bool equal = false;
  const IndexEntry* entry = nullptr;
  StoreCode rc = Descend(target, false, true, &path, &equal);
  if (rc == kStoreOk && !equal && direction != 0) {
    rc = direction > 0 ? EntryAfterGap(&path, &entry) : EntryBeforeGap(&path, &entry);
  }
  if (rc != kStoreOk) {
    cursor.Invalidate();
    return rc;
  }
  if (equal) {
    PlaceCursor(cursor, path.step, path.depth);
    return kStoreOk;
  }
  if (entry == nullptr) {
    Clear(cursor);
    return missing;
  }
  PlaceCursor(cursor, path.step, path.depth);
  *key = entry->key;
  *record = entry->record;
  return kStoreOk;
}

StoreCode BTree::Position(const Key& key, int32_t record, uint16_t scale, uint16_t* position) {
  if (scale == 0) return kScaleInvalid;
  const TreeHeader& header = pages_.Header();
  if (header.root == 0) return kIndexEmpty;
  const Target target{key.view(), record, header.duplicates};
  Path path;
  if (StoreCode rc = Descend(target, false, false, &path, nullptr); rc != kStoreOk) return rc;
  // Each level narrows the share of the key range to the child taken; the
  // leaf's gap places the key inside the last share.
  double fraction = 0;
  double width = 1;
  for (int level = 0; level + 1 < path.depth; ++level) {
    width /= path.count[level] + 1;
    fraction += width * path.step[level].index;
  }
  fraction += width * path.Last().index / path.count[path.depth - 1];
  *position = static_cast<uint16_t>(std::min<double>(scale, fraction * scale + 0.5));
  return kStoreOk;
}

// ---- Insertion --------------------------------------------------------

StoreCode BTree::Insert(const Key& key, int32_t record) {
  TreeHeader& header = pages_.Header();
  IndexEntry entry;
  entry.record = record;
  entry.key = key;
  if (header.root == 0) {
    int32_t page = 0;
    if (StoreCode rc = pages_.Allocate(&page); rc != kStoreOk) return rc;
    IndexPage root;
    root.count = 1;
    root.entries[0] = entry;
    if (StoreCode rc = pages_.Write(page, root); rc != kStoreOk) return rc;
    header.root = page;
    ++header.entries;
    return kStoreOk;
  }
  const Target target{key.view(), record, header.duplicates};
  Path path;
  bool equal = false;
  if (StoreCode rc = Descend(target, false, true, &path, &equal); rc != kStoreOk) return rc;
  if (equal) return kDuplicateKey;
  // A full path of kMaxHeight pages could make the tree one level too high;
  // refuse before anything is written.
  if (path.depth == kMaxHeight && std::all_of(path.count, path.count + kMaxHeight,
                                              [](uint8_t c) { return c == kEntriesPerPage; })) {
    return kConsistencyEndangered;
  }

  // Add the entry at the leaf gap; a full page passes entries to a
  // neighbour or splits, sending its middle entry up one level.
  int level = path.depth - 1;
  int pos = path.step[level].index;
  for (;;) {
    const int32_t number = path.step[level].page;
    IndexPage page;
    if (StoreCode rc = ReadPage(number, &page); rc != kStoreOk) return rc;
    if (page.count < kEntriesPerPage) {
      InsertAt(&page, pos, entry);
      if (StoreCode rc = pages_.Write(number, page); rc != kStoreOk) return rc;
      break;
    }
    Run full = Run::Of(page);
    full.Insert(pos, entry);
    if (level == 0) {
      if (StoreCode rc = SplitRoot(number, full); rc != kStoreOk) return rc;
      break;
    }
    bool relieved = false;
    if (StoreCode rc = MoveToNeighbour(path, level, full, &relieved); rc != kStoreOk) return rc;
    if (relieved) break;
    int32_t right_number = 0;
    if (StoreCode rc = pages_.Allocate(&right_number); rc != kStoreOk) return rc;
    IndexPage right;
    full.Split(kMinEntries, &page, &entry, &right);
    entry.child = right_number;
    if (StoreCode rc = pages_.Write(number, page); rc != kStoreOk) return rc;
    if (StoreCode rc = pages_.Write(right_number, right); rc != kStoreOk) return rc;
    --level;
    pos = path.step[level].index;
  }
  ++header.entries;
  return kStoreOk;
}

// The root's 63 entries go to two pages of 31 under a new root holding the
// middle one: the tree grows one level.
StoreCode BTree::SplitRoot(int32_t page, const Run& full) {
  int32_t right_number = 0;
  int32_t root_number = 0;
  if (StoreCode rc = pages_.Allocate(&right_number); rc != kStoreOk) return rc;
  if (StoreCode rc = pages_.Allocate(&root_number); rc != kStoreOk) return rc;
  IndexPage left;
  IndexPage right;
  IndexPage root;
  root.count = 1;
  root.child0 = page;
  full.Split(kMinEntries, &left, &root.entries[0], &right);
  root.entries[0].child = right_number;
  if (StoreCode rc = pages_.Write(page, left); rc != kStoreOk) return rc;
  if (StoreCode rc = pages_.Write(right_number, right); rc != kStoreOk) return rc;
  if (StoreCode rc = pages_.Write(root_number, root); rc != kStoreOk) return rc;
  pages_.Header().root = root_number;
  return kStoreOk;
}

StoreCode BTree::ReadNeighbour(const Path& path, int32_t page, bool leaf, IndexPage* out) {
  if (path.Holds(page)) return kConsistencyEndangered;
  if (StoreCode rc = ReadPage(page, out); rc != kStoreOk) return rc;
  return IsLeaf(*out) == leaf ? kStoreOk : kConsistencyEndangered;
}

StoreCode BTree::ShareOut(int32_t parent_page, IndexPage& parent, int separator, int32_t left_page,
                          const Run& left, int32_t right_page, const Run& right) {
  const Run joined = Run::Join(left, parent.entries[separator], right);
  IndexPage new_left;
  IndexPage new_right;
  IndexEntry& middle = parent.entries[separator];
  joined.Split((joined.count - 1) / 2, &new_left, &middle, &new_right);
  middle.child = right_page;
  if (StoreCode rc = pages_.Write(left_page, new_left); rc != kStoreOk) return rc;
  if (StoreCode rc = pages_.Write(right_page, new_right); rc != kStoreOk) return rc;
  return pages_.Write(parent_page, parent);
}

// Shares the 63 entries of the page at path level with a neighbour that has
// room, so that no page is added.
StoreCode BTree::MoveToNeighbour(const Path& path, int level, const Run& full, bool* relieved) {
  *relieved = false;
  const KeyCursor::Step up = path.step[level - 1];
  const int32_t number = path.step[level].page;
  IndexPage parent;
  if (StoreCode rc = ReadPage(up.page, &parent); rc != kStoreOk) return rc;
  if (up.index > parent.count || ChildAt(parent, up.index) != number) {
    return kConsistencyEndangered;
  }
  const bool leaf = full.child0 == 0;
  IndexPage neighbour;
  if (up.index > 0) {
    const int32_t left = ChildAt(parent, up.index - 1);
    if (StoreCode rc = ReadNeighbour(path, left, leaf, &neighbour); rc != kStoreOk) return rc;
    if (neighbour.count < kEntriesPerPage) {
      *relieved = true;
      return ShareOut(up.page, parent, up.index - 1, left, Run::Of(neighbour), number, full);
    }
  }
  if (up.index < parent.count) {
    const int32_t right = parent.entries[up.index].child;
    if (StoreCode rc = ReadNeighbour(path, right, leaf, &neighbour); rc != kStoreOk) return rc;
    if (neighbour.count < kEntriesPerPage) {
      *relieved = true;
      return ShareOut(up.page, parent, up.index, number, full, right, Run::Of(neighbour));
    }
  }
  return kStoreOk;
}

// ---- Deletion ---------------------------------------------------------

StoreCode BTree::Delete(const Key& key, int32_t record) {
  TreeHeader& header = pages_.Header();
  if (header.root == 0) return kKeyToDeleteNotFound;
  const Target target{key.view(), record, true};
  Path path;
  bool equal = false;
  if (StoreCode rc = Descend(target, false, true, &path, &equal); rc != kStoreOk) return rc;
  if (!equal) return kKeyToDeleteNotFound;

  const KeyCursor::Step found = path.Last();
  IndexPage page;
  if (StoreCode rc = ReadPage(found.page, &page); rc != kStoreOk) return rc;
  int pos = found.index - 1;
  if (!IsLeaf(page)) {
    // The largest entry of the left subtree takes the deleted one's place,
    // so the removal itself always happens in a leaf.
    --path.Last().index;
    if (StoreCode rc = DescendToLeaf(&path, true); rc != kStoreOk) return rc;
    IndexPage leaf;
    if (StoreCode rc = ReadPage(path.Last().page, &leaf); rc != kStoreOk) return rc;
    IndexEntry& replaced = page.entries[pos];
    const int32_t child = replaced.child;
    replaced = leaf.entries[leaf.count - 1];
    replaced.child = child;
    if (StoreCode rc = pages_.Write(found.page, page); rc != kStoreOk) return rc;
    page = leaf;
    pos = leaf.count - 1;
  }
  RemoveAt(&page, pos);
  if (StoreCode rc = Rebalance(path, path.depth - 1, page); rc != kStoreOk) return rc;
  --header.entries;
  return kStoreOk;
}

// Writes node, the changed page at path level. A page left below 31 entries
// takes entries from a neighbour or merges with it, which takes one entry
// from the parent and may carry the shortage up; a root left empty is freed.
StoreCode BTree::Rebalance(const Path& path, int level, IndexPage node) {
  for (;;) {
    const int32_t number = path.step[level].page;
    if (level == 0) {
      if (node.count > 0) return pages_.Write(number, node);
      if (StoreCode rc = pages_.Free(number); rc != kStoreOk) return rc;
      pages_.Header().root = node.child0;
      return kStoreOk;
    }
    if (node.count >= kMinEntries) return pages_.Write(number, node);

    const KeyCursor::Step up = path.step[level - 1];
    IndexPage parent;
    if (StoreCode rc = ReadPage(up.page, &parent); rc != kStoreOk) return rc;
    if (up.index > parent.count || ChildAt(parent, up.index) != number) {
      return kConsistencyEndangered;
    }
    const bool leaf = IsLeaf(node);
    const Run run = Run::Of(node);
    IndexPage left;
    IndexPage right;
    int32_t left_number = 0;
    int32_t right_number = 0;
    if (up.index > 0) {
      left_number = ChildAt(parent, up.index - 1);
      if (StoreCode rc = ReadNeighbour(path, left_number, leaf, &left); rc != kStoreOk) return rc;
      if (left.count > kMinEntries) {
        return ShareOut(up.page, parent, up.index - 1, left_number, Run::Of(left), number, run);
      }
    }
    if (up.index < parent.count) {
      right_number = parent.entries[up.index].child;
      if (StoreCode rc = ReadNeighbour(path, right_number, leaf, &right); rc != kStoreOk) {
        return rc;
      }
      if (right.count > kMinEntries) {
        return ShareOut(up.page, parent, up.index, number, run, right_number, Run::Of(right));
      }
    }
    // Neither neighbour can spare an entry: at most 31 + 1 + 30 entries
    // make one page, the right page is freed.
    const int separator = up.index > 0 ? up.index - 1 : up.index;
    const int32_t kept = up.index > 0 ? left_number : number;
    const int32_t freed = up.index > 0 ? number : right_number;
    const Run merged = up.index > 0 ? Run::Join(Run::Of(left), parent.entries[separator], run)
                                    : Run::Join(run, parent.entries[separator], Run::Of(right));
    IndexPage page;
    merged.ToPage(&page);
    if (StoreCode rc = pages_.Write(kept, page); rc != kStoreOk) return rc;
    if (StoreCode rc = pages_.Free(freed); rc != kStoreOk) return rc;
    RemoveAt(&parent, separator);
    node = parent;
    --level;
  }
}

// ---- Checking ---------------------------------------------------------

StoreCode BTree::Check() {
  const TreeHeader& header = pages_.Header();
  if (header.root == 0) return header.entries == 0 ? kStoreOk : kConsistencyEndangered;
  CheckState state;
  if (StoreCode rc = CheckPage(header.root, 1, nullptr, nullptr, &state); rc != kStoreOk) {
    return rc;
  }
  return state.entries == header.entries ? kStoreOk : kConsistencyEndangered;
}

StoreCode BTree::CheckPage(int32_t page, int depth, const IndexEntry* low, const IndexEntry* high,
                           CheckState* state) {
  if (depth > kMaxHeight || !state->seen.insert(page).second) return kConsistencyEndangered;
  IndexPage content;
  if (StoreCode rc = ReadPage(page, &content); rc != kStoreOk) return rc;
  if (depth > 1 && content.count < kMinEntries) return kConsistencyEndangered;
  const bool duplicates = pages_.Header().duplicates;
  if (low != nullptr && CompareEntries(*low, content.entries[0], duplicates) >= 0) {
    return kConsistencyEndangered;
  }
  if (high != nullptr &&
      CompareEntries(content.entries[content.count - 1], *high, duplicates) >= 0) {
    return kConsistencyEndangered;
  }
  state->entries += content.count;
  if (IsLeaf(content)) {
    if (state->leaf_depth == 0) state->leaf_depth = depth;
    return state->leaf_depth == depth ? kStoreOk : kConsistencyEndangered;
  }
  for (int i = 0; i <= content.count; ++i) {
    const IndexEntry* below = i > 0 ? &content.entries[i - 1] : low;
    const IndexEntry* above = i < content.count ? &content.entries[i] : high;
    if (StoreCode rc = CheckPage(ChildAt(content, i), depth + 1, below, above, state);
        rc != kStoreOk) {
      return rc;
    }
  }
  return kStoreOk;
}
