// One B-tree index over (key, record number) entries, its key cursor, and the
// page access it works through. Pages are reached only through PageAccess,
// which KeyPages implements on the file block's pager.
#pragma once

#include <cstdint>

#include "store/files/status_codes.h"
#include "store/pager/index_format.h"
#include "store/pager/pager.h"
#include "support/layout.h"

using Key = PString<kMaxKeyLength>;

// Pages of one key. Every call returns kStoreOk or the code of the failure
// (a read or write error, 10170 for a broken free-page chain); the file
// block records the DOS error behind it.
class PageAccess {
 public:
  virtual ~PageAccess() = default;
  // Copies page n into out.
  [[nodiscard]] virtual StoreCode Read(int32_t page, IndexPage* out) = 0;
  // A read-only view of page n, valid until the next call on this object.
  [[nodiscard]] virtual StoreCode View(int32_t page, const IndexPage** out) = 0;
  // Replaces page n. The first change of a page within one operation
  // journals its before-image; the page is written back when the operation
  // ends (or earlier, once the journal is durable).
  [[nodiscard]] virtual StoreCode Write(int32_t page, const IndexPage& in) = 0;
  // Takes a page from the free chain or appends one; its content is
  // undefined until written.
  [[nodiscard]] virtual StoreCode Allocate(int32_t* page) = 0;
  // Puts page n at the head of the free chain.
  [[nodiscard]] virtual StoreCode Free(int32_t page) = 0;
  virtual TreeHeader& Header() = 0;
  // Views stay valid while this value stays the same and is not 0 (0: no
  // view outlives the next call).
  virtual uint64_t ViewStamp() const { return 0; }
};

// Per key of an open file block: invalid, outside (before the first and
// after the last entry), or at an entry given by its path from the root.
struct KeyCursor {
  enum class State : uint8_t { kInvalid, kOutside, kAtEntry };
  struct Step {
    int32_t page = 0;
    uint8_t index = 0;  // entry index in the page, 1-based; 0 = child 0 side
  };
  State state = State::kInvalid;
  uint8_t depth = 0;  // number of valid steps, 0..kMaxHeight
  Step path[kMaxHeight];
  bool resume_by_key = true;  // NextKey/PrevKey from invalid resume by key
  // The leaf the cursor steps in, kept while the pages' view stamp holds.
  const IndexPage* leaf = nullptr;
  int32_t leaf_page = 0;
  uint64_t leaf_stamp = 0;

  void Invalidate() { state = State::kInvalid; depth = 0; }
};

// The tree algorithms. Keys are compared byte by byte as unsigned
// characters, a prefix before its extensions; for a key with duplicates
// equal strings are ordered by record number. Every operation that ends
// with an input/output error leaves the cursor invalid.
class BTree {
 public:
  BTree(PageAccess& pages, int key_length) : pages_(pages), key_length_(key_length) {}

  // AddKey: 10230 for an equal entry (equal string without duplicates).
  // REQUIRES: key.size() <= key length (the caller reports 10125).
  [[nodiscard]] StoreCode Insert(const Key& key, int32_t record);
  // DeleteKey: the exact entry (key, record) must exist, else 10220.
  [[nodiscard]] StoreCode Delete(const Key& key, int32_t record);

  // FindKey, NextKey, PrevKey, ClearKey, FindKeyAndRef and KeyPosition with
  // the cursor rules of the store's key operations.
  [[nodiscard]] StoreCode Find(KeyCursor& cursor, const Key& key, int32_t* record);
  [[nodiscard]] StoreCode Next(KeyCursor& cursor, Key* key, int32_t* record);
  [[nodiscard]] StoreCode Prev(KeyCursor& cursor, Key* key, int32_t* record);
  // The common NextKey / PrevKey without the pages: the neighbour in the
  // leaf the cursor keeps, while stamp is the pages' view stamp it was kept
  // under; nullptr when the full step (Next, Prev) is needed.
  static const IndexEntry* StepInKeptLeaf(KeyCursor& cursor, bool forward, uint64_t stamp,
                                          int key_length);
  static void Clear(KeyCursor& cursor) {
    cursor.state = KeyCursor::State::kOutside;
    cursor.depth = 0;
  }
  [[nodiscard]] StoreCode FindAndRef(KeyCursor& cursor, Key* key, int32_t* record,
                                     int direction);
  [[nodiscard]] StoreCode Position(const Key& key, int32_t record, uint16_t scale,
                                   uint16_t* position);

  // Verifies order, shape (equal leaf depth, at most kMaxHeight levels, at
  // least kMinEntries in every page but the root) and the entry count.
  // Returns kStoreOk or the code of what is wrong; for tests and fuzzing.
  [[nodiscard]] StoreCode Check();

 private:
  struct Target;      // a search value and how entries compare with it
  struct Path;        // steps from the root, as in the cursor
  struct Run;         // entries of one overfull page or of two neighbours
  struct CheckState;  // what Check has seen so far

  // A page viewed for searching or stepping, refused (10170) unless its
  // number lies in 1..number of pages and its count in 1..62. The caller
  // checks what else it uses: indexes, handed-out keys, children followed.
  [[nodiscard]] StoreCode ViewPage(int32_t page, const IndexPage** out);
  // A page read for a change or a check, refused (10170) unless its count,
  // keys, children and order are sound (ValidPage).
  [[nodiscard]] StoreCode ReadPage(int32_t page, IndexPage* out);
  [[nodiscard]] StoreCode ValidPage(int32_t page, const IndexPage& content) const;
  // Points out at an entry of a view; 10170 for a key above the key length.
  [[nodiscard]] StoreCode HandOut(const IndexEntry& entry, const IndexEntry** out) const;

  // Builds the path from the root to the gap in a leaf after the entries
  // below target (inclusive: also after those equal to it). With
  // stop_at_equal the path ends at an equal entry when one lies on the way.
  [[nodiscard]] StoreCode Descend(const Target& target, bool inclusive, bool stop_at_equal,
                                  Path* path, bool* equal);
  [[nodiscard]] StoreCode Push(Path* path, int32_t page, bool rightmost);
  [[nodiscard]] StoreCode DescendToLeaf(Path* path, bool rightmost);
  // The entry after (before) the path's gap, moving the path to it; nullptr
  // at the end. The entry lies in a view: valid until the next page call.
  [[nodiscard]] StoreCode EntryAfterGap(Path* path, const IndexEntry** entry);
  [[nodiscard]] StoreCode EntryBeforeGap(Path* path, const IndexEntry** entry);
  [[nodiscard]] StoreCode Step(KeyCursor& cursor, Key* key, int32_t* record, bool forward);
  [[nodiscard]] StoreCode StepInLeaf(KeyCursor& cursor, bool forward, const IndexEntry** entry);

  [[nodiscard]] StoreCode SplitRoot(int32_t page, const Run& full);
  [[nodiscard]] StoreCode MoveToNeighbour(const Path& path, int level, const Run& full,
                                          bool* relieved);
  [[nodiscard]] StoreCode Rebalance(const Path& path, int level, IndexPage node);
  [[nodiscard]] StoreCode ReadNeighbour(const Path& path, int32_t page, bool leaf,
                                        IndexPage* out);
  [[nodiscard]] StoreCode ShareOut(int32_t parent_page, IndexPage& parent, int separator,
                                   int32_t left_page, const Run& left, int32_t right_page,
                                   const Run& right);
  [[nodiscard]] StoreCode CheckPage(int32_t page, int depth, const IndexEntry* low,
                                    const IndexEntry* high, CheckState* state);

  PageAccess& pages_;
  int key_length_;
};
