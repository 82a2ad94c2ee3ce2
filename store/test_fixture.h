// Shared by the store's tests: a fixture with an initialised store in a
// temporary directory, and a checker that walks a file block's files and
// verifies every invariant of the data file, the index and section chains.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/testing/test_host.h"
#include "store/pager/index_format.h"
#include "store/store.h"
#include "support/layout.h"

namespace store_testing {

// Gives each test a freshly started store over a temporary directory, and a checker that judges a
// file block by its bytes on disk. StoreTest installs its file services before it resets and
// starts the store. FormatChecker reads the files whole in its constructor, so changes must be
// written out before one is built. Run then goes from the data header through the free chain, the
// section chains and the tree of each key, and stops at the first broken rule, whose text it
// returns.
inline KeyDescriptions MakeKeys(std::initializer_list<KeyDescription> keys) {
  KeyDescriptions descriptions{};
  int i = 0;
  for (const KeyDescription& key : keys) descriptions[i++] = key;
  return descriptions;
}

// The host's file services without the flush to disk, which tests do not
// need and which would make them slow. On a network share the flush stays:
// it is what brings the writes to the server for the other stations.
class NoSyncFiles : public platform::HostFiles {
 public:
  platform::DosStatus Commit(platform::FileHandle handle) override {
    if (OnNetworkFileSystem(handle)) return HostFiles::Commit(handle);
    return platform::DosStatus{platform::kDosOk, platform::kFnCommit};
  }
};

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetFiles(&files);
    // A store left up by an earlier test would make InitStore fail as already initialised. The
    // reset closes handles through the current file services, so those are set first.
    ResetStoreForTests();
    // The flag alone leaves 0 bytes of the heap and caps the pool at 8 buffers, which is also the
    // least InitStore accepts.
    ASSERT_EQ(InitStore(0, kBufferLimitFlag), 8);
  }
  void TearDown() override {
    // Must come before the file services are withdrawn, because it closes open handles through
    // them.
    ResetStoreForTests();
    platform::SetFiles(nullptr);
  }
  std::string Path(const std::string& name) const { return dir.File(name); }
  void Create(const std::string& name, int32_t length, std::initializer_list<KeyDescription> keys) {
    CreateFileBlock(Path(name), length, static_cast<int16_t>(keys.size()), MakeKeys(keys));
    // A failed ASSERT leaves only this helper, so the calling test carries on.
    ASSERT_TRUE(StoreOk()) << StoreError();
  }
  FileBlock Open(const std::string& name, bool save_mode = true) {
    FileBlock fb;
    OpenFileBlock(fb, Path(name), false, false, save_mode, false);
    // EXPECT, because ASSERT cannot be used in a function that returns a value. After a failed
    // open the caller gets a nil handle.
    EXPECT_TRUE(StoreOk()) << StoreError();
    return fb;
  }

  NoSyncFiles files;
  platform::testing::TempDir dir;
};

// What the checker found; empty when every invariant holds.
struct FormatCheck {
  std::string error;
  // Counted instead of reported as an error, so each test decides whether leaks are acceptable.
  int32_t leaked_sections = 0;  // continuation sections no record reaches
};

class FormatChecker {
 public:
  // base: the file block's path without extension. coordination_size: the
  // dialog file may also hold a coordination area of that size (network
  // use) instead of only its lock byte.
  FormatChecker(const std::string& base, bool variable, int64_t coordination_size = 0)
      : variable_(variable), coordination_size_(coordination_size) {
    data_ = platform::testing::ReadFileBytes(base + ".DAT");
    // A missing index leaves index_ empty, which passes only when the data header names no keys.
    if (platform::FileExists(base + ".IDX")) index_ = platform::testing::ReadFileBytes(base + ".IDX");
    dialog_ = platform::testing::ReadFileBytes(base + ".DIA");
  }

  FormatCheck Run() {
    FormatCheck check;
    check.error = Check(&check);
    return check;
  }

 private:
  static int32_t I32(const std::string& s, size_t at) {
    return GetLeI32(reinterpret_cast<const uint8_t*>(s.data() + at));
  }

  std::string Check(FormatCheck* check) {
    const bool coordination = coordination_size_ > 0 &&
                              static_cast<int64_t>(dialog_.size()) == coordination_size_ &&
                              GetLe16(reinterpret_cast<const uint8_t*>(dialog_.data() + 1)) == 2000;
    if (dialog_.size() != 1 && !coordination) {
      return "dialog file holds " + std::to_string(dialog_.size()) + " bytes";
    }
    if (data_.size() < 21) return "data file too short";
    // Slot 0 is the header: first free slot at 0, number of free slots at 4, highest slot n at 8,
    // record length at 12, number of keys at 16.
    const int32_t first_free = I32(data_, 0), number_free = I32(data_, 4), n = I32(data_, 8);
    const int32_t length = I32(data_, 12);
    const int keys = static_cast<uint8_t>(data_[16]);
    if (data_[20] != 0) return "in-use byte set";
    // Slot 0 counts too: n = 10 and length = 100 need exactly 1100 bytes. Later steps index slots
    // up to n and rely on this test.
    if (static_cast<int64_t>(data_.size()) != int64_t{n + 1} * length) return "data file size";
    for (int32_t i = 21; i < length; ++i) {
      if (data_[i] != 0) return "slot 0 tail not zero";
    }
    std::set<int32_t> free_slots;
    // A free slot begins with the number of the next one, and -1 ends the chain. The range is
    // tested before the link is followed, and a repeated slot ends the loop.
    for (int32_t link = first_free; link != -1; link = I32(data_, size_t(link) * length)) {
      if (link < 1 || link > n) return "free link out of range";
      if (!free_slots.insert(link).second) return "free chain cycle";
    }
    if (static_cast<int32_t>(free_slots.size()) != number_free) return "number free";
    if (variable_) {
      std::string error = CheckSections(n, length, free_slots, check);
      if (!error.empty()) return error;
    }
    if (keys == 0) return "";
    // Pages with the same number lie side by side, one per key, and super is the sum of their
    // sizes. With page sizes 1184 and 874, super is 2058 and the offsets are 0 and 1184, so page 3
    // of the second key starts at 3 * 2058 + 1184 = 7358. Page 0 holds the key headers.
    int64_t super = 0;
    std::vector<int32_t> offsets;
    for (int k = 0; k < keys; ++k) {
      offsets.push_back(static_cast<int32_t>(super));
      // The last header field used is the entry count, 4 bytes at offset 22, hence 26.
      if (index_.size() < size_t(super) + 26) return "index too short";
      super += I32(index_, super + 12);
    }
    int32_t max_pages = 0;
    for (int k = 0; k < keys; ++k) max_pages = std::max(max_pages, I32(index_, offsets[k] + 8));
    // The key with the most pages sets the length for all: with 4 and 2 pages and super = 2058,
    // the file holds 5 * 2058 = 10290 bytes.
    if (static_cast<int64_t>(index_.size()) != (max_pages + 1) * super) return "index file size";
    for (int k = 0; k < keys; ++k) {
      std::string error = CheckKey(offsets[k], super);
      if (!error.empty()) return "key " + std::to_string(k + 1) + ": " + error;
    }
    return "";
  }

  // The first pass follows the chain of each record and collects its continuation slots; the
  // second counts continuation slots that no chain reached. A section ends with a 2-byte count at
  // s - 6 and a 4-byte link at s - 4. With s = 100 a first section counts up to 94 bytes, a
  // continuation only 93, because its first byte is the mark 1.
  std::string CheckSections(int32_t n, int32_t s, const std::set<int32_t>& free_slots,
                            FormatCheck* check) {
    std::set<int32_t> reached;
    for (int32_t r = 1; r <= n; ++r) {
      if (free_slots.count(r)) continue;
      const size_t at = size_t(r) * s;
      if (data_[at] == 1) continue;
      // A first section starts with 0, or with FFFFFFFF once its record is
      // marked removed (it keeps its chain until a rebuild drops it).
      if (I32(data_, at) != 0 && I32(data_, at) != -1) {
        return "slot " + std::to_string(r) + " neither free nor in use";
      }
      if (GetLe16(reinterpret_cast<const uint8_t*>(&data_[at + s - 6])) > s - 6) {
        return "first section count";
      }
      for (int32_t link = I32(data_, at + s - 4); link != 0;) {
        if (link < 1 || link > n || free_slots.count(link)) return "section link";
        const size_t c = size_t(link) * s;
        if (data_[c] != 1) return "continuation mark";
        const int count = GetLe16(reinterpret_cast<const uint8_t*>(&data_[c + s - 6]));
        if (count < 1 || count > s - 7) return "continuation count";
        // The set is shared by all chains, so this catches a cycle as well as two records that use
        // the same section.
        if (!reached.insert(link).second) return "section reached twice";
        link = I32(data_, c + s - 4);
      }
    }
    for (int32_t r = 1; r <= n; ++r) {
      if (!free_slots.count(r) && data_[size_t(r) * s] == 1 && !reached.count(r)) {
        ++check->leaked_sections;
      }
    }
    return "";
  }

  // Without duplicates, equal keys compare as 0 whatever their records, and Walk rejects that.
  // With duplicates the record number decides, so ("A", 5) comes before ("A", 9).
  int Compare(const IndexEntry& a, const IndexEntry& b, bool duplicates) const {
    const int c = a.key.view().compare(b.key.view());
    if (c != 0) return c < 0 ? -1 : 1;
    if (!duplicates) return 0;
    return a.record < b.record ? -1 : (a.record > b.record ? 1 : 0);
  }

  std::string CheckKey(int32_t offset, int64_t super) {
    const int32_t first_free = I32(index_, offset), number_free = I32(index_, offset + 4);
    const int32_t pages = I32(index_, offset + 8), page_size = I32(index_, offset + 12);
    const int32_t root = I32(index_, offset + 16), entries = I32(index_, offset + 22);
    duplicates_ = index_[offset + 20] != 0;
    // The key length is derived from the page size: 1184 gives (1184 - 564) / 62 = 10. The
    // division drops a remainder, so PageSize is asked for the size again to reject values in
    // between.
    key_length_ = (page_size - 564) / 62;
    if (PageSize(key_length_) != page_size) return "page size";
    offset_ = offset;
    super_ = super;
    pages_ = pages;
    std::set<int32_t> free_pages;
    for (int32_t link = first_free; link != -1; link = I32(index_, super * link + offset)) {
      if (link < 1 || link > pages) return "free page link";
      if (!free_pages.insert(link).second) return "free page cycle";
    }
    if (static_cast<int32_t>(free_pages.size()) != number_free) return "number free";
    used_.clear();
    leaf_depth_ = -1;
    count_ = 0;
    // An empty tree may still own pages, but all of them must be on the free chain.
    if (root == 0) return entries == 0 && pages == number_free ? "" : "empty tree counts";
    previous_.reset();
    std::string error = Walk(root, 1, true);
    if (!error.empty()) return error;
    if (count_ != entries) return "entries " + std::to_string(count_) + " vs " + std::to_string(entries);
    for (int32_t p : used_) {
      if (free_pages.count(p)) return "page both used and free";
    }
    // Both sets hold numbers from 1 to pages and share none, so matching totals prove that each
    // page is accounted for: 5 used and 2 free make 7.
    if (static_cast<int32_t>(used_.size() + free_pages.size()) != pages) return "pages leaked";
    return "";
  }

  // Visits the tree in key order and compares each entry with previous_, which carries over from
  // page to page. An entry in the wrong subtree therefore fails against its neighbour in the
  // parent page. Adding the page to used_ also stops cycles and shared children.
  std::string Walk(int32_t page, int depth, bool is_root) {
    if (depth > kMaxHeight) return "too deep";
    if (page < 1 || page > pages_ || !used_.insert(page).second) return "page link";
    IndexPage p;
    const size_t at = size_t(super_ * page + offset_);
    if (DecodePage(reinterpret_cast<const uint8_t*>(index_.data() + at), key_length_, &p) != kStoreOk) {
      return "page does not decode";
    }
    // Only the root may hold fewer than kMinEntries entries, and even it needs one.
    if (p.count < 1 || (!is_root && p.count < kMinEntries)) return "page fill";
    const bool leaf = p.child0 == 0;
    if (leaf) {
      if (leaf_depth_ == -1) leaf_depth_ = depth;
      if (leaf_depth_ != depth) return "leaves at different depths";
    }
    // A page has one child more than entries, so the last round has a child but no entry. For
    // count = 2 the order is child0, entry 0, its child, entry 1, its child.
    for (int j = 0; j <= p.count; ++j) {
      const int32_t child = j == 0 ? p.child0 : p.entries[j - 1].child;
      if ((child == 0) != leaf) return "mixed leaf and inner children";
      if (child != 0) {
        std::string error = Walk(child, depth + 1, false);
        if (!error.empty()) return error;
      }
      if (j < p.count) {
        const IndexEntry& e = p.entries[j];
        if (previous_ && Compare(*previous_, e, duplicates_) >= 0) return "order";
        previous_ = e;
        ++count_;
      }
    }
    return "";
  }

  bool variable_;
  int64_t coordination_size_;
  std::string data_, index_, dialog_;
  // From here on the fields belong to the key being checked: CheckKey sets them up before it calls
  // Walk, so nothing carries over from the key before.
  bool duplicates_ = false;
  int key_length_ = 0;
  int32_t offset_ = 0, pages_ = 0, count_ = 0;
  int64_t super_ = 0;
  // Depth of the first leaf reached, which the other leaves must match; -1 until then.
  int leaf_depth_ = -1;
  std::set<int32_t> used_;
  std::optional<IndexEntry> previous_;
};

}  // namespace store_testing
