// Tests of the B-tree and its key cursor over an in-memory page store.
#include "store/tree/btree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// Pages in memory. Every write goes through the page codec; a freed page
// reads as an empty one; a view is spoiled by the next call, so a tree that
// keeps a view too long reads garbage.
class MemoryPages : public PageAccess {
 public:
  // pages_ starts with one unused slot so that a page number, counted from 1, is also its index;
  // free_ starts the same way and grows in step.
  MemoryPages(int key_length, bool duplicates) : key_length_(key_length), pages_(1) {
    header_.duplicates = duplicates;
  }

  StoreCode Read(int32_t page, IndexPage* out) override {
    Spoil();
    if (!InRange(page)) return kConsistencyEndangered;
    *out = pages_[page];
    return kStoreOk;
  }
  StoreCode View(int32_t page, const IndexPage** out) override {
    Spoil();
    if (!InRange(page)) return kConsistencyEndangered;
    // The caller gets the address of the single slot view_, not of the stored page, so spoiling a
    // view leaves the page itself intact.
    view_ = pages_[page];
    *out = &view_;
    return kStoreOk;
  }
  StoreCode Write(int32_t page, const IndexPage& in) override {
    Spoil();
    // A count of 0 is refused as well: a page that loses its last entry has to be freed, not
    // written back empty.
    if (!InRange(page) || free_[page] || in.count < 1 || in.count > kEntriesPerPage) {
      // ADD_FAILURE records the failure and lets the function go on to return a code; the ASSERT
      // macros return nothing, so they would not compile here.
      ADD_FAILURE() << "bad write of page " << page << " with " << in.count << " entries";
      return kWriteError;
    }
    std::vector<uint8_t> bytes(PageSize(key_length_));
    EncodePage(in, key_length_, bytes.data());
    // The stored page is what decoding gives back, not the caller's struct, so whatever the codec
    // does not carry is missing at the next read.
    EXPECT_EQ(DecodePage(bytes.data(), key_length_, &pages_[page]), kStoreOk);
    return kStoreOk;
  }
  StoreCode Allocate(int32_t* page) override {
    Spoil();
    ++allocations;
    if (free_list_.empty()) {
      *page = ++header_.number_of_pages;
      // The new page number is the old count plus one, and slot 0 stays unused, so page 3 needs a
      // vector of 4.
      pages_.resize(*page + 1);
      free_.resize(*page + 1, false);
    } else {
      *page = free_list_.back();
      // The page freed last is reused first, and number_of_pages stays as it is.
      free_list_.pop_back();
      free_[*page] = false;
    }
    return kStoreOk;
  }
  StoreCode Free(int32_t page) override {
    Spoil();
    ++frees;
    // Freeing a page twice would put its number on the list twice and later hand one page to two
    // owners.
    if (!InRange(page) || free_[page]) {
      ADD_FAILURE() << "bad free of page " << page;
      return kWriteError;
    }
    pages_[page] = IndexPage{};
    free_[page] = true;
    free_list_.push_back(page);
    return kStoreOk;
  }
  TreeHeader& Header() override { return header_; }

  // Direct access, for building damaged trees.
  IndexPage& Page(int32_t page) { return pages_.at(page); }
  // Puts a page in place without Write's checks, the codec or the allocation counter. The slot
  // pushed has the index that is returned, because pages_ holds number_of_pages + 1 slots.
  int32_t AppendPage(const IndexPage& page) {
    pages_.push_back(page);
    free_.push_back(false);
    return ++header_.number_of_pages;
  }

  int allocations = 0;
  int frees = 0;

 private:
  bool InRange(int32_t page) const { return page >= 1 && page <= header_.number_of_pages; }
  void Spoil() {
    // Both values are impossible in a sound page: 65535 is far above kEntriesPerPage and -7 fails
    // InRange, so a tree still using the old view goes visibly wrong.
    view_.count = 0xFFFF;
    view_.child0 = -7;
  }

  int key_length_;
  TreeHeader header_;
  std::vector<IndexPage> pages_;  // [0] unused
  std::vector<bool> free_ = std::vector<bool>(1, false);
  std::vector<int32_t> free_list_;
  IndexPage view_;
};

using Entries = std::vector<std::pair<std::string, int32_t>>;

// A tree with its cursor; cursor results read "KEY/record" or the code.
struct TestTree {
  TestTree(int key_length, bool duplicates)
      : pages(key_length, duplicates), tree(pages, key_length) {}

  StoreCode Add(std::string_view key, int32_t record) { return tree.Insert(Key(key), record); }
  StoreCode Remove(std::string_view key, int32_t record) { return tree.Delete(Key(key), record); }
  std::string Find(std::string_view key) {
    int32_t record = -1;
    const StoreCode rc = tree.Find(cursor, Key(key), &record);
    return rc != kStoreOk ? std::to_string(rc) : std::to_string(record);
  }
  // The tests pass a key and record only after Invalidate, when the step has to find its place
  // from them; otherwise the cursor holds the place.
  std::string Next(std::string_view key = "", int32_t record = 0) {
    Key k(key);
    const StoreCode rc = tree.Next(cursor, &k, &record);
    return Result(rc, k, record);
  }
  std::string Prev(std::string_view key = "", int32_t record = 0) {
    Key k(key);
    const StoreCode rc = tree.Prev(cursor, &k, &record);
    return Result(rc, k, record);
  }
  std::string FindAndRef(std::string_view key, int32_t record, int direction) {
    Key k(key);
    const StoreCode rc = tree.FindAndRef(cursor, &k, &record, direction);
    return Result(rc, k, record);
  }
  static std::string Result(StoreCode rc, const Key& key, int32_t record) {
    return rc != kStoreOk ? std::to_string(rc) : key.str() + "/" + std::to_string(record);
  }
  // A whole scan from outside; ends with the code that stopped it.
  Entries Scan(bool forward, StoreCode* end) {
    Entries entries;
    // From outside, Next starts at the smallest entry and Prev at the largest, so one call
    // prepares both directions.
    BTree::Clear(cursor);
    // The guard ends a walk that goes round in a damaged tree. *end is then still kStoreOk, which
    // the callers' checks of the end code reject.
    for (int guard = 0; guard < 100000; ++guard) {
      // Key and record start afresh in each round, so a step cannot lean on what the last one
      // returned.
      Key key;
      int32_t record = 0;
      *end = forward ? tree.Next(cursor, &key, &record) : tree.Prev(cursor, &key, &record);
      if (*end != kStoreOk) break;
      entries.emplace_back(key.str(), record);
    }
    return entries;
  }
  Entries Scan(bool forward) {
    StoreCode end = kStoreOk;
    Entries entries = Scan(forward, &end);
    EXPECT_EQ(end, forward ? kNoLargerKey : kNoSmallerKey);
    return entries;
  }

  // Members are built in the order of declaration, so pages has to stand before tree, whose
  // constructor takes it.
  MemoryPages pages;
  BTree tree;
  KeyCursor cursor;
};

// Padding to four digits makes byte order agree with number order up to 9999: K0009 sorts before
// K0010, while K9 would sort after K10.
std::string Numbered(const char* prefix, int n) {
  char text[16];
  std::snprintf(text, sizeof text, "%s%04d", prefix, n);
  return text;
}

TEST(BTreeOrder, PrefixFirstBytesUnsignedDuplicatesByRecord) {
  TestTree t(25, true);
  for (auto [key, record] :
       Entries{{"ABC", 1}, {"X", 40}, {"\xE1", 3}, {"AB", 2}, {"a", 4}, {"X", 12}, {"", 9}}) {
    ASSERT_EQ(t.Add(key, record), kStoreOk);
  }
  // A prefix sorts before the longer key, and the empty key before both. Byte 0xE1 is 225 unsigned
  // and follows "a" (97); read as signed it would be -31 and come before the letters. The two X
  // entries are ordered by record, 12 before 40, against their order of insertion.
  const Entries expected = {{"", 9},   {"AB", 2}, {"ABC", 1}, {"X", 12},
                            {"X", 40}, {"a", 4},  {"\xE1", 3}};
  EXPECT_EQ(t.Scan(true), expected);
  EXPECT_EQ(t.Scan(false), Entries(expected.rbegin(), expected.rend()));
  EXPECT_EQ(t.pages.Header().entries, 7);
}

TEST(BTreeInsert, DuplicateRules) {
  TestTree with(25, true);
  for (int record : {7, 3, 5}) ASSERT_EQ(with.Add("K", record), kStoreOk);
  // With duplicates, key and record together make the entry, so only a repeat of the same pair is
  // refused.
  EXPECT_EQ(with.Add("K", 5), kDuplicateKey);
  // Of several entries with one key, Find gives the one with the smallest record, 3, although 7
  // was added first; the steps then go on to 5 and 7.
  EXPECT_EQ(with.Find("K"), "3");
  EXPECT_EQ(with.Next(), "K/5");
  EXPECT_EQ(with.Next(), "K/7");
  EXPECT_EQ(with.Next(), "10250");
  EXPECT_EQ(with.Next(), "K/3");

  TestTree without(25, false);
  ASSERT_EQ(without.Add("K", 1), kStoreOk);
  // Without duplicates the key alone decides: another record does not make a new entry. Delete
  // still compares the record, so K with record 2 is not found.
  EXPECT_EQ(without.Add("K", 2), kDuplicateKey);
  EXPECT_EQ(without.Add("K", 1), kDuplicateKey);
  EXPECT_EQ(without.Remove("K", 2), kKeyToDeleteNotFound);
  EXPECT_EQ(without.Remove("K", 1), kStoreOk);
  EXPECT_EQ(without.Remove("K", 1), kKeyToDeleteNotFound);
  // Root 0 stands for a tree with no pages; deleting the last entry must lead back to it.
  EXPECT_EQ(without.pages.Header().root, 0);
  EXPECT_EQ(without.pages.Header().entries, 0);
}

TEST(BTreeShape, SixtyThirdEntrySplitsTheRootAndDeletesShrinkIt) {
  TestTree t(25, false);
  for (int i = 0; i < kEntriesPerPage; ++i) ASSERT_EQ(t.Add(Numbered("K", i), i + 1), kStoreOk);
  TreeHeader& header = t.pages.Header();
  EXPECT_EQ(header.root, 1);
  EXPECT_EQ(header.number_of_pages, 1);
  EXPECT_EQ(t.pages.Page(1).count, kEntriesPerPage);

  ASSERT_EQ(t.Add(Numbered("K", 62), 63), kStoreOk);
  // One page came from the first insert; the split adds a right half, page 2, and a new root, page
  // 3.
  EXPECT_EQ(t.pages.allocations, 3);
  EXPECT_EQ(header.number_of_pages, 3);
  EXPECT_EQ(header.root, 3);
  const IndexPage& root = t.pages.Page(3);
  ASSERT_EQ(root.count, 1);
  // The 63 entries divide as 31 + 1 + 31: K0000 to K0030 stay in page 1, K0031 moves up, and K0032
  // to K0062 go to the new page.
  EXPECT_EQ(root.entries[0].key.view(), "K0031");
  EXPECT_EQ(root.child0, 1);
  EXPECT_EQ(t.pages.Page(1).count, kMinEntries);
  EXPECT_EQ(t.pages.Page(root.entries[0].child).count, kMinEntries);
  EXPECT_EQ(t.tree.Check(), kStoreOk);
  EXPECT_EQ(header.entries, 63);

  // Back to one page: the two halves merge and the empty root is freed.
  ASSERT_EQ(t.Remove("K0062", 63), kStoreOk);
  // The delete leaves 30 entries on the right, below kMinEntries. Both halves and the root's one
  // entry merge into 31 + 1 + 30 = 62, which just fills page 1.
  EXPECT_EQ(header.root, 1);
  EXPECT_EQ(t.pages.Page(1).count, kEntriesPerPage);
  EXPECT_EQ(t.pages.frees, 2);
  EXPECT_EQ(t.tree.Check(), kStoreOk);

  // A root that is also a leaf may fall below kMinEntries, so these deletes free nothing until the
  // last entry goes; that is the third free.
  for (int i = 0; i < kEntriesPerPage; ++i) ASSERT_EQ(t.Remove(Numbered("K", i), i + 1), kStoreOk);
  EXPECT_EQ(header.root, 0);
  EXPECT_EQ(header.entries, 0);
  EXPECT_EQ(t.pages.frees, 3);
  EXPECT_EQ(t.tree.Check(), kStoreOk);
  EXPECT_EQ(t.Find("K0001"), "10200");
}

TEST(BTreeCursor, EmptyTree) {
  TestTree t(10, true);
  EXPECT_EQ(t.Find("A"), "10200");
  // A search that finds nothing to stand on leaves the cursor outside, not invalid, so the steps
  // that follow need no key.
  EXPECT_EQ(t.cursor.state, KeyCursor::State::kOutside);
  EXPECT_EQ(t.Next(), "10250");
  EXPECT_EQ(t.Prev(), "10260");
  t.cursor.Invalidate();
  // Resuming by key in an empty tree reports the plain end of the scan, as a step from outside
  // does.
  EXPECT_EQ(t.Next("A", 1), "10250");
  EXPECT_EQ(t.FindAndRef("A", 1, 1), "10250");
  EXPECT_EQ(t.FindAndRef("A", 1, -1), "10260");
  EXPECT_EQ(t.FindAndRef("A", 1, 0), "10270");
  uint16_t position = 0;
  EXPECT_EQ(t.tree.Position(Key("A"), 1, 100, &position), kIndexEmpty);
  // The tree is still empty, yet the answer is kScaleInvalid: the scale is judged before the
  // contents.
  EXPECT_EQ(t.tree.Position(Key("A"), 1, 0, &position), kScaleInvalid);
}

TEST(BTreeCursor, EndsTurnTheCursorOutside) {
  TestTree t(10, false);
  for (auto [key, record] : Entries{{"A", 1}, {"B", 2}, {"C", 3}})
    ASSERT_EQ(t.Add(key, record), kStoreOk);
  BTree::Clear(t.cursor);
  EXPECT_EQ(t.Prev(), "C/3");
  BTree::Clear(t.cursor);
  EXPECT_EQ(t.Next(), "A/1");
  EXPECT_EQ(t.Next(), "B/2");
  EXPECT_EQ(t.Next(), "C/3");
  EXPECT_EQ(t.Next(), "10250");
  EXPECT_EQ(t.cursor.state, KeyCursor::State::kOutside);
  // Running off an end is no dead stop: the next step enters again from outside, so Next after the
  // end gives A, and Prev after the beginning gives C.
  EXPECT_EQ(t.Next(), "A/1");
  EXPECT_EQ(t.Prev(), "10260");
  EXPECT_EQ(t.Prev(), "C/3");
}

TEST(BTreeCursor, FailedFindWithoutDuplicatesStaysAtTheLargestSmaller) {
  TestTree t(10, false);
  for (auto [key, record] : Entries{{"AB", 1}, {"C", 2}, {"E", 3}})
    ASSERT_EQ(t.Add(key, record), kStoreOk);
  EXPECT_EQ(t.Find("C"), "2");
  // Nothing is smaller than A, so the cursor has no entry to stand on and Next returns the first
  // one, AB.
  EXPECT_EQ(t.Find("A"), "10200");  // a prefix of AB is not AB
  EXPECT_EQ(t.Next(), "AB/1");
  EXPECT_EQ(t.Find("D"), "10200");
  EXPECT_EQ(t.Next(), "E/3");
  EXPECT_EQ(t.Find("D"), "10200");
  // The failed search for D stands on C, so Prev returns the entry before C. C itself is passed
  // over, while Next from the same place gives E.
  EXPECT_EQ(t.Prev(), "AB/1");
  EXPECT_EQ(t.Find("F"), "10200");
  EXPECT_EQ(t.Next(), "10250");
}

TEST(BTreeCursor, FailedFindWithDuplicatesStandsOnTheFirstGreater) {
  TestTree t(10, true);
  for (auto [key, record] : Entries{{"A", 1}, {"C", 1}, {"C", 2}, {"E", 1}})
    ASSERT_EQ(t.Add(key, record), kStoreOk);
  EXPECT_EQ(t.Find("B"), "10200");
  // The failed search for B already stands on C/1, so Next goes on to C/2 and C/1 is not returned.
  // Prev from there gives A/1.
  EXPECT_EQ(t.Next(), "C/2");
  EXPECT_EQ(t.Find("B"), "10200");
  EXPECT_EQ(t.Prev(), "A/1");
  EXPECT_EQ(t.Find("F"), "10200");
  // No entry is greater than F, so the cursor goes outside and Next starts again at A/1. Without
  // duplicates the same search would stay on the last entry.
  EXPECT_EQ(t.cursor.state, KeyCursor::State::kOutside);
  EXPECT_EQ(t.Next(), "A/1");
}

// Enough entries for three levels, so that stepping crosses pages both ways.
TEST(BTreeCursor, ResumeByKeyFindsTheNeighboursOfADeletedEntry) {
  for (bool duplicates : {false, true}) {
    SCOPED_TRACE(duplicates ? "duplicates" : "unique");
    TestTree t(10, duplicates);
    // In the duplicates run all 2500 entries share the key K, so the record alone tells them apart
    // and every inner page separates equal keys.
    auto key_of = [&](int i) { return duplicates ? std::string("K") : Numbered("K", i); };
    for (int i = 1; i <= 2500; ++i) ASSERT_EQ(t.Add(key_of(i), i), kStoreOk);
    for (int i : {1, 2, 500, 1000, 1984, 2499}) {
      ASSERT_EQ(t.FindAndRef(key_of(i), i, 0), key_of(i) + "/" + std::to_string(i));
      ASSERT_EQ(t.Remove(key_of(i), i), kStoreOk);
      // The entry is gone and the cursor has lost its place, so the step must search for key and
      // record and take the neighbour of the gap.
      t.cursor.Invalidate();
      EXPECT_EQ(t.Next(key_of(i), i), key_of(i + 1) + "/" + std::to_string(i + 1));
      t.cursor.Invalidate();
      // For i = 1 nothing precedes the entry; for i = 2 entry 1 was deleted in the round before,
      // so the answer is the beginning again.
      EXPECT_EQ(t.Prev(key_of(i), i),
                i <= 2 ? "10260" : key_of(i - 1) + "/" + std::to_string(i - 1));
    }
    EXPECT_EQ(t.tree.Check(), kStoreOk);
    t.cursor.Invalidate();
    // With resume_by_key off, an invalid cursor is not placed again from the key passed in; both
    // steps report a code of their own instead of an entry.
    t.cursor.resume_by_key = false;
    EXPECT_EQ(t.Next(key_of(5), 5), "10255");
    EXPECT_EQ(t.Prev(key_of(5), 5), "10265");
  }
}

TEST(BTreeFindAndRef, ExactEntryOrItsNeighbour) {
  TestTree t(10, true);
  for (auto [key, record] : Entries{{"B", 5}, {"B", 9}, {"D", 1}})
    ASSERT_EQ(t.Add(key, record), kStoreOk);
  EXPECT_EQ(t.FindAndRef("B", 9, 0), "B/9");
  EXPECT_EQ(t.Next(), "D/1");
  // No B/7 exists, and the direction decides what happens: 0 accepts the exact entry alone, 1
  // takes the next larger, B/9, and -1 the next smaller, B/5.
  EXPECT_EQ(t.FindAndRef("B", 7, 0), "10270");
  EXPECT_EQ(t.FindAndRef("B", 7, 1), "B/9");
  EXPECT_EQ(t.FindAndRef("B", 7, -1), "B/5");
  // FindAndRef leaves the cursor on the entry it returned, here B/5, the smallest, so Prev runs
  // off the beginning.
  EXPECT_EQ(t.Prev(), "10260");
  EXPECT_EQ(t.FindAndRef("D", 2, 1), "10250");
  EXPECT_EQ(t.FindAndRef("A", 0, -1), "10260");

  TestTree unique(10, false);
  ASSERT_EQ(unique.Add("B", 5), kStoreOk);
  EXPECT_EQ(unique.FindAndRef("B", 5, 0), "B/5");
  // Even where keys are unique the record must match: B is present, but with record 5.
  EXPECT_EQ(unique.FindAndRef("B", 6, 0), "10270");
}

TEST(BTreePosition, GrowsWithKeyOrderWithinTheScale) {
  TestTree t(10, false);
  for (int i = 0; i < 3000; ++i) ASSERT_EQ(t.Add(Numbered("P", i * 2), i), kStoreOk);
  const uint16_t scale = 1000;
  uint16_t previous = 0;
  for (int i = 0; i <= 6000; i += 7) {
    uint16_t position = 0;
    // The tree holds even numbers only, and steps of 7 probe odd ones too, so the position must
    // also be given for absent keys.
    ASSERT_EQ(t.tree.Position(Key(Numbered("P", i)), 0, scale, &position), kStoreOk);
    EXPECT_GE(position, previous) << i;
    EXPECT_LE(position, scale);
    // The position is an estimate: for P3000 the exact share is 500 of 1000, and 440 to 560 is
    // accepted. The order of results is checked strictly above.
    EXPECT_NEAR(position, i * scale / 6000.0, 60) << i;
    previous = position;
  }
  uint16_t position = 0;
  ASSERT_EQ(t.tree.Position(Key(""), 0, scale, &position), kStoreOk);
  EXPECT_EQ(position, 0);
  ASSERT_EQ(t.tree.Position(Key("Z"), 0, scale, &position), kStoreOk);
  EXPECT_EQ(position, scale);
}

// Random short keys against std::set: the scans, searches and resumes must
// agree with the model and the tree must keep its shape throughout.
void RunModelTest(bool duplicates, uint32_t seed) {
  using Entry = std::pair<std::string, int32_t>;
  // Short keys from few letters make repeated keys and refused inserts frequent. The letter 0xE0
  // tests unsigned order, which std::string uses as well, so the set sorts as the tree should.
  TestTree t(4, duplicates);
  std::mt19937 random(seed);
  std::set<Entry> model;
  // Holds the same entries as model, but lets a random one be picked by index.
  std::vector<Entry> present;
  const std::string letters = duplicates ? "AB\xE0" : "ABCDEFG\xE0";
  const int32_t records = duplicates ? 40 : 1000000;
  auto random_key = [&] {
    std::string key;
    for (int n = std::uniform_int_distribution<int>(0, 4)(random); n > 0; --n) {
      key += letters[std::uniform_int_distribution<size_t>(0, letters.size() - 1)(random)];
    }
    return key;
  };
  auto random_record = [&] { return std::uniform_int_distribution<int32_t>(1, records)(random); };
  auto has_key = [&](const std::string& key) {
    // INT32_MIN sorts before any real record, so lower_bound lands on the key's first entry if
    // there is one.
    auto it = model.lower_bound({key, INT32_MIN});
    return it != model.end() && it->first == key;
  };
  auto text = [](std::set<Entry>::const_iterator it, std::set<Entry>::const_iterator end,
                 StoreCode at_end) {
    return it == end ? std::to_string(at_end) : it->first + "/" + std::to_string(it->second);
  };

  const int kBatches = 30;
  for (int batch = 0; batch < kBatches; ++batch) {
    const bool last = batch == kBatches - 1;
    // The tree grows in the first 15 batches and shrinks in the rest, so splits and merges both
    // get their turn.
    const int insert_percent = batch < kBatches / 2 ? 75 : 25;
    // The last batch inserts nothing and runs on past 300 operations until the model is empty. If
    // it empties sooner, the remaining operations try deletes on an empty tree.
    for (int op = 0; op < 300 || (last && !model.empty()); ++op) {
      if (!last && std::uniform_int_distribution<int>(0, 99)(random) < insert_percent) {
        const Entry entry{random_key(), random_record()};
        const bool refused = duplicates ? model.count(entry) > 0 : has_key(entry.first);
        ASSERT_EQ(t.Add(entry.first, entry.second), refused ? kDuplicateKey : kStoreOk);
        if (!refused) {
          model.insert(entry);
          present.push_back(entry);
        }
      } else if (!present.empty() &&
                 (last || std::uniform_int_distribution<int>(0, 9)(random) > 0)) {
        const size_t i = std::uniform_int_distribution<size_t>(0, present.size() - 1)(random);
        ASSERT_EQ(t.Remove(present[i].first, present[i].second), kStoreOk);
        // The erase must come before the next line overwrites present[i]. Filling the gap with the
        // last element is fine because the order of present has no meaning.
        model.erase(present[i]);
        present[i] = present.back();
        present.pop_back();
      } else {
        const Entry entry{random_key(), random_record()};
        // A random entry that happens to exist is left alone, which keeps tree and model equal.
        if (model.count(entry) == 0) {
          ASSERT_EQ(t.Remove(entry.first, entry.second), kKeyToDeleteNotFound);
        }
      }
    }
    ASSERT_EQ(t.tree.Check(), kStoreOk) << "batch " << batch;
    ASSERT_EQ(t.pages.Header().entries, static_cast<int32_t>(model.size()));
    const Entries forward(model.begin(), model.end());
    ASSERT_EQ(t.Scan(true), forward) << "batch " << batch;
    ASSERT_EQ(t.Scan(false), Entries(forward.rbegin(), forward.rend())) << "batch " << batch;

    for (int probe = 0; probe < 40; ++probe) {
      const std::string key = random_key();
      const int32_t record = random_record();
      // FindKey, and the entry a NextKey after it returns.
      auto first = model.lower_bound({key, INT32_MIN});
      if (first != model.end() && first->first == key) {
        ASSERT_EQ(t.Find(key), std::to_string(first->second));
        ++first;
      } else {
        ASSERT_EQ(t.Find(key), "10200");
        // With duplicates a failed Find already stands on the first greater entry, so Next gives
        // the one after it; with none greater the cursor is outside and Next starts at the
        // beginning. Without duplicates, first itself is what Next returns.
        if (duplicates) first = first == model.end() ? model.begin() : std::next(first);
      }
      ASSERT_EQ(t.Next(), text(first, model.end(), kNoLargerKey)) << key;
      // NextKey and PrevKey resuming by key from an invalid cursor.
      auto after =
          duplicates ? model.upper_bound({key, record}) : model.upper_bound({key, INT32_MAX});
      // Without duplicates the record does not count in a resume, so the bounds enclose the whole
      // key: INT32_MIN for the entry before it, INT32_MAX for the one after.
      auto before =
          duplicates ? model.lower_bound({key, record}) : model.lower_bound({key, INT32_MIN});
      t.cursor.Invalidate();
      ASSERT_EQ(t.Next(key, record), text(after, model.end(), kNoLargerKey)) << key;
      t.cursor.Invalidate();
      // before is the first entry not below the probe, so its predecessor is the answer. That
      // predecessor is never end(), so the 0 passed as end code goes unused.
      ASSERT_EQ(t.Prev(key, record),
                before == model.begin() ? "10260" : text(std::prev(before), model.end(), 0))
          << key;
    }
  }
  EXPECT_EQ(t.pages.Header().root, 0);
  EXPECT_EQ(t.pages.allocations, t.pages.frees);  // no page lost
}

TEST(BTreeModel, RandomChangesWithoutDuplicates) { RunModelTest(false, 7801); }
TEST(BTreeModel, RandomChangesWithDuplicates) { RunModelTest(true, 7802); }

// The leaf below the root of a two-level tree of D0000..D0099 (key length 6).
IndexPage& FirstLeaf(MemoryPages& p) { return p.Page(p.Page(p.Header().root).child0); }

// Damaged pages must end every operation with 10170, never with a crash or
// an endless walk.
TEST(BTreeDamage, BrokenPagesAreRefused) {
  struct Case {
    const char* what;
    void (*damage)(MemoryPages&);
  };
  const Case cases[] = {
      {"count 63", [](MemoryPages& p) { p.Page(p.Header().root).count = 63; }},
      {"empty page", [](MemoryPages& p) { FirstLeaf(p).count = 0; }},
      {"child out of range",
       [](MemoryPages& p) {
         // One past the last page is the smallest number that is out of range, which catches a
         // bound that is off by one.
         p.Page(p.Header().root).entries[0].child = p.Header().number_of_pages + 1;
       }},
      {"inner page with child 0", [](MemoryPages& p) { p.Page(p.Header().root).entries[0].child = 0; }},
      {"child is its page",
       [](MemoryPages& p) { p.Page(p.Header().root).child0 = p.Header().root; }},
      {"cycle back to the root",
       [](MemoryPages& p) {
         IndexPage& leaf = FirstLeaf(p);
         leaf.child0 = p.Header().root;
         // With child0 and all entries leading to the root, the leaf looks like an inner page and
         // whichever branch a descent takes comes round again.
         for (int j = 0; j < leaf.count; ++j) leaf.entries[j].child = p.Header().root;
       }},
      {"key longer than the key length",
       [](MemoryPages& p) { p.Page(p.Header().root).entries[0].key = "LONGER1"; }},
      {"root out of range",
       [](MemoryPages& p) { p.Header().root = p.Header().number_of_pages + 5; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestTree t(6, false);
    // A hundred entries exceed one page, so there is a root with leaves below it for the cases to
    // damage.
    for (int i = 0; i < 100; ++i) ASSERT_EQ(t.Add(Numbered("D", i), i + 1), kStoreOk);
    c.damage(t.pages);
    EXPECT_EQ(t.tree.Check(), kConsistencyEndangered);
    StoreCode end = kStoreOk;
    t.Scan(true, &end);
    EXPECT_EQ(end, kConsistencyEndangered);
    // Failure on damage leaves the cursor invalid, unlike the end of a scan, which turns it
    // outside.
    EXPECT_EQ(t.cursor.state, KeyCursor::State::kInvalid);
    t.Scan(false, &end);
    EXPECT_EQ(end, kConsistencyEndangered);
    // Whatever they hit, changes and searches come back.
    for (int i = 0; i < 100; i += 9) {
      (void)t.Add(Numbered("D", i) + "X", 1);
      (void)t.Remove(Numbered("D", i), i + 1);
      (void)t.Find(Numbered("D", i));
      uint16_t position = 0;
      (void)t.tree.Position(Key(Numbered("D", i)), 0, 100, &position);
    }
  }
}

// Damage that searches and steps pass over (they use no more of a page than
// they need): Check and every change of the page still refuse it, and scans
// end.
TEST(BTreeDamage, PagesUnsoundOnlyForChangesAreRefusedByThem) {
  struct Case {
    const char* what;
    void (*damage)(IndexPage&);
  };
  const Case cases[] = {
      {"entries out of order", [](IndexPage& leaf) { std::swap(leaf.entries[0], leaf.entries[1]); }},
      {"leaf entry with a child", [](IndexPage& leaf) { leaf.entries[2].child = 2; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestTree t(6, false);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(t.Add(Numbered("D", i), i + 1), kStoreOk);
    c.damage(FirstLeaf(t.pages));
    EXPECT_EQ(t.tree.Check(), kConsistencyEndangered);
    for (bool forward : {true, false}) {
      StoreCode end = kStoreOk;
      EXPECT_LE(t.Scan(forward, &end).size(), 100u);
      // Both endings are accepted, since a step may pass the damage without noticing; what counts
      // is that the scan stops and returns no more than the 100 entries.
      EXPECT_TRUE(end == (forward ? kNoLargerKey : kNoSmallerKey) || end == kConsistencyEndangered)
          << end;
    }
    // D0000A sorts between D0000 and D0001 and so belongs in the damaged leaf, as does D0002
    // below. Both changes have to be refused before the entry count moves.
    EXPECT_EQ(t.Add("D0000A", 1), kConsistencyEndangered);
    EXPECT_EQ(t.Remove("D0002", 3), kConsistencyEndangered);
    EXPECT_EQ(t.pages.Header().entries, 100);
  }
}

TEST(BTreeDamage, PageShrunkUnderTheCursorIsRefused) {
  TestTree t(6, false);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(t.Add(Numbered("D", i), i + 1), kStoreOk);
  EXPECT_EQ(t.Find("D0020"), "21");
  // D0020 is the 21st entry of this leaf, so with a count of 10 the cursor's slot lies past the
  // end and must not be read.
  FirstLeaf(t.pages).count = 10;
  EXPECT_EQ(t.Next(), "10170");
  EXPECT_EQ(t.cursor.state, KeyCursor::State::kInvalid);
}

TEST(BTreeDamage, NineLevelsAreRefused) {
  TestTree t(4, false);
  for (int level = 1; level <= kMaxHeight + 1; ++level) {
    IndexPage page;
    page.count = 1;
    page.entries[0].key = "M";
    // Both children lead to the next page, so the height is the same on either branch. The links
    // rely on AppendPage numbering the pages 1, 2, 3 and so on in a tree that starts with none.
    page.child0 = page.entries[0].child = level <= kMaxHeight ? level + 1 : 0;
    t.pages.AppendPage(page);
  }
  t.pages.Header().root = 1;
  // The count agrees with the one key per page, so it gives Check no reason to refuse the tree.
  t.pages.Header().entries = kMaxHeight + 1;
  EXPECT_EQ(t.tree.Check(), kConsistencyEndangered);
  // M stands in the root already, yet the search is expected to report the damage.
  EXPECT_EQ(t.Find("M"), "10170");
  EXPECT_EQ(t.Next(), "10170");
  EXPECT_EQ(t.Add("A", 1), kConsistencyEndangered);
  EXPECT_EQ(t.Remove("A", 1), kConsistencyEndangered);
}

}  // namespace
