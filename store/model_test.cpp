// Long random sequences of record and key operations checked against an
// in-memory model, with the files walked by the format checker after every
// batch.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "store/store.h"
#include "store/test_fixture.h"

namespace {

using store_testing::FormatChecker;
using store_testing::StoreTest;

// Drives the store with random record and key calls and mirrors each change in ordinary
// containers, which then predict the status of later calls. After every 500 steps the counts, the
// record bytes and a walk through each key are compared with those containers. The file block is
// then closed, walked by the checker and opened again, so the next batch continues from what was
// written to the files. ModelCase selects save mode, the pool rule and the length of the run.
struct ModelCase {
  bool save_mode;
  int32_t memory_to_leave;  // buffer pool size rule
  int operations;
};

class ModelTest : public StoreTest, public ::testing::WithParamInterface<ModelCase> {};

TEST_P(ModelTest, StoreMatchesTheModel) {
  const ModelCase param = GetParam();
  // The store is reset first so that InitStore sizes the pool by this case's own rule.
  ResetStoreForTests();
  ASSERT_GE(InitStore(0, param.memory_to_leave), 8);
  Create("M", 24, {{4, true}, {6, false}});
  FileBlock fb;
  OpenFileBlock(fb, Path("M"), false, false, param.save_mode, false);
  ASSERT_TRUE(StoreOk());

  // The fixed seed makes a failing step come back at the same number on the next run.
  std::mt19937 random(1234);
  std::map<int32_t, std::string> records;                 // record -> bytes
  // Ordered by key text, then record number, which is the order NextKey must deliver.
  std::set<std::pair<std::string, int32_t>> dup_index;    // key 1
  std::map<std::string, int32_t> unique_index;            // key 2
  auto record_bytes = [](int32_t tag) {
    std::string r(24, static_cast<char>('A' + tag % 26));
    r[0] = r[1] = r[2] = r[3] = 0;
    return r;
  };
  // The container must not be empty, since its size is the divisor; the branches below check that
  // before they call it.
  auto pick = [&](auto& container) {
    auto it = container.begin();
    std::advance(it, random() % container.size());
    return it;
  };
  const int batch = 500;
  for (int step = 0; step < param.operations; ++step) {
    // Grow for the first half, then shrink, so pages split and merge at
    // every level.
    const bool growing = step < param.operations / 2;
    // While growing, 0 and 1 add a record, 2 to 6 add keys and 7 to 9 delete keys. While
    // shrinking, 2 deletes a record, only 3 adds keys and 4 to 9 delete them. With no entries in
    // key 1, a choice of 7 to 9 does nothing.
    const int choice = static_cast<int>(random() % 10);
    if (choice < 2 || records.empty()) {
      int32_t r = 0;
      const std::string bytes = record_bytes(step);
      AddRecord(fb, r, bytes.data());
      ASSERT_TRUE(StoreOk()) << StoreError();
      ASSERT_EQ(records.count(r), 0u);
      records[r] = bytes;
    } else if (choice < 3 && !growing) {
      auto it = pick(records);
      // The record's key entries stay in the index, and the model keeps them too: records and keys
      // are independent here.
      DeleteRecord(fb, it->first);
      ASSERT_TRUE(StoreOk()) << StoreError();
      records.erase(it);
    } else if (choice < 7 && (growing || dup_index.empty() || choice < 4)) {
      // Only 300 different texts, so many records share a key; the unique key below draws from
      // 100000 and collides less often.
      const std::string key = std::to_string(random() % 300);
      const int32_t r = pick(records)->first;
      AddKey(fb, 1, r, key);
      const bool fresh = dup_index.insert({key, r}).second;
      ASSERT_EQ(StoreError(), fresh ? kStoreOk : kDuplicateKey);
      const std::string unique = std::to_string(random() % 100000);
      AddKey(fb, 2, r, unique);
      // emplace leaves an existing entry as it was, just as a refused AddKey must leave the first
      // record under that key.
      const bool added = unique_index.emplace(unique, r).second;
      ASSERT_EQ(StoreError(), added ? kStoreOk : kDuplicateKey);
    } else if (!dup_index.empty()) {
      auto it = pick(dup_index);
      DeleteKey(fb, 1, it->second, it->first);
      ASSERT_TRUE(StoreOk()) << StoreError();
      dup_index.erase(it);
      if (!unique_index.empty()) {
        auto u = pick(unique_index);
        DeleteKey(fb, 2, u->second, u->first);
        ASSERT_TRUE(StoreOk()) << StoreError();
        unique_index.erase(u);
      }
    }
    // The comparison below runs when a batch is full, first after step 499, and after the last
    // step.
    if ((step + 1) % batch != 0 && step + 1 != param.operations) continue;

    SCOPED_TRACE("after step " + std::to_string(step));
    ASSERT_EQ(UsedRecords(fb), static_cast<int32_t>(records.size()));
    ASSERT_EQ(UsedKeys(fb, 1), static_cast<int32_t>(dup_index.size()));
    ASSERT_EQ(UsedKeys(fb, 2), static_cast<int32_t>(unique_index.size()));
    std::string got(24, '\0');
    for (const auto& [r, bytes] : records) {
      GetRecord(fb, r, got.data());
      ASSERT_EQ(got, bytes);
    }
    // A cleared cursor makes NextKey begin at the smallest entry and, for key 2 below, PrevKey at
    // the largest.
    ClearKey(fb, 1);
    for (const auto& [key, r] : dup_index) {
      int32_t rr = 0;
      std::string k;
      NextKey(fb, 1, rr, k);
      ASSERT_EQ(std::make_pair(k, rr), std::make_pair(key, r));
    }
    if (!dup_index.empty()) {
      const auto& [key, r] = *dup_index.begin();
      int32_t found = 0;
      FindKey(fb, 1, found, key);
      ASSERT_EQ(found, r) << "the first of the duplicates";
    }
    ClearKey(fb, 2);
    for (auto it = unique_index.rbegin(); it != unique_index.rend(); ++it) {
      int32_t rr = 0;
      std::string k;
      PrevKey(fb, 2, rr, k);
      ASSERT_EQ(std::make_pair(k, rr), std::make_pair(it->first, it->second));
    }
    CloseFileBlock(fb);
    ASSERT_TRUE(StoreOk());
    const auto check = FormatChecker(Path("M"), false).Run();
    ASSERT_EQ(check.error, "");
    OpenFileBlock(fb, Path("M"), false, false, param.save_mode, false);
    ASSERT_TRUE(StoreOk());
  }
  CloseFileBlock(fb);
}

INSTANTIATE_TEST_SUITE_P(Pools, ModelTest,
                         ::testing::Values(ModelCase{true, kBufferLimitFlag, 24000},
                                           ModelCase{false, kBufferLimitFlag, 8000},
                                           ModelCase{false, 0, 8000}),
                         [](const ::testing::TestParamInfo<ModelCase>& info) {
                           // The names must differ between cases, so they combine both settings,
                           // as in NoSaveModeLargePool.
                           const ModelCase& c = info.param;
                           return std::string(c.save_mode ? "SaveMode" : "NoSaveMode") +
                                  (c.memory_to_leave == kBufferLimitFlag ? "EightBuffers"
                                                                         : "LargePool");
                         });

}  // namespace
