// Key operations through the store: cursor rules, duplicates, limits, and a
// tree large enough to split and merge through a small page pool.
#include <gtest/gtest.h>

#include <string>

#include "store/store.h"
#include "store/test_fixture.h"

namespace {

using store_testing::FormatChecker;
using store_testing::StoreTest;

// Exercises the key calls on a fresh file block with two keys of length 10: key 1 takes
// duplicates, key 2 refuses them. SetUp creates and opens it for each test, and TearDown closes it
// before the base class cleans up. Each key's cursor carries over from call to call, so the order
// of calls within a test decides what a step returns.
class KeysTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    Create("K", 40, {{10, true}, {10, false}});
    fb = Open("K");
  }
  void TearDown() override {
    CloseFileBlock(fb);
    StoreTest::TearDown();
  }
  // Folds record number and status into one value: the record on success, the negated status code
  // otherwise. It passes record 0 and an empty key, so after a write has invalidated the cursor
  // the step resumes from the very start.
  int32_t Next(int16_t k, std::string* key = nullptr) {
    int32_t r = 0;
    std::string s;
    NextKey(fb, k, r, s);
    if (key) *key = s;
    return StoreOk() ? r : -StoreError();
  }
  FileBlock fb;
};

TEST_F(KeysTest, EmptyIndexAndTheEndsOfTheCursor) {
  int32_t r = 0;
  FindKey(fb, 1, r, "A");
  EXPECT_EQ(StoreError(), kKeyNotFound);
  ClearKey(fb, 1);
  EXPECT_EQ(Next(1), -kNoLargerKey);
  AddKey(fb, 1, 4, "A");
  EXPECT_EQ(Next(1), 4);
  EXPECT_EQ(Next(1), -kNoLargerKey);
  EXPECT_EQ(Next(1), 4) << "after the end the next step starts over";
  uint16_t position = 0;
  KeyPosition(fb, 1, position, 0, "A", 4);
  EXPECT_EQ(StoreError(), kScaleInvalid);
  KeyPosition(fb, 2, position, 10, "A", 4);
  EXPECT_EQ(StoreError(), kIndexEmpty);
  UsedKeys(fb, 3);
  EXPECT_EQ(StoreError(), kInvalidKeyNumber);
  EXPECT_FALSE(KeyChanged(fb, 1));
}

TEST_F(KeysTest, DuplicatesByRecordNumberAndUniqueKeys) {
  for (int32_t r : {7, 3, 5}) AddKey(fb, 1, r, "X");
  EXPECT_EQ(UsedKeys(fb, 1), 3);
  int32_t r = 0;
  FindKey(fb, 1, r, "X");
  EXPECT_EQ(r, 3);
  EXPECT_EQ(Next(1), 5);
  EXPECT_EQ(Next(1), 7);
  // Even a key with duplicates refuses the same pair of key and record twice.
  AddKey(fb, 1, 5, "X");
  EXPECT_EQ(StoreError(), kDuplicateKey);

  AddKey(fb, 2, 1, "NAME");
  AddKey(fb, 2, 2, "NAME");
  EXPECT_EQ(StoreError(), kDuplicateKey);
  AddKey(fb, 2, 2, "ELEVENCHARS");
  EXPECT_EQ(StoreError(), kKeyTooLong);
  AddKey(fb, 2, 2, std::string(40, 'Q'));
  EXPECT_EQ(StoreError(), kKeyTooLong) << "cut to 30, still longer than 10";
  // The record number must match as well: NAME is stored for record 1, so nothing is deleted for
  // record 9.
  DeleteKey(fb, 2, 9, "NAME");
  EXPECT_EQ(StoreError(), kKeyToDeleteNotFound);
  EXPECT_EQ(UsedKeys(fb, 2), 1);
}

TEST_F(KeysTest, ResumeByKeyAfterTheEntryWasDeleted) {
  for (int32_t r = 1; r <= 5; ++r) AddKey(fb, 1, r, "K" + std::to_string(r));
  int32_t r = 0;
  FindKey(fb, 1, r, "K3");
  ASSERT_EQ(r, 3);
  // Deleting invalidates the cursor, so the next step searches from the caller's key and record,
  // which no longer need to exist.
  DeleteKey(fb, 1, 3, "K3");
  std::string key = "K3";
  r = 3;
  NextKey(fb, 1, r, key);
  EXPECT_EQ(r, 4);
  EXPECT_EQ(key, "K4");
  DeleteKey(fb, 1, 4, "K4");
  key = "K4";
  r = 4;
  PrevKey(fb, 1, r, key);
  EXPECT_EQ(r, 2);
  SetResumeByKey(fb, 1, false);
  AddKey(fb, 1, 9, "K9");
  NextKey(fb, 1, r, key);
  EXPECT_EQ(StoreError(), kSequentialNotAllowedNext);
}

TEST_F(KeysTest, ManyKeysSplitAndMergeThroughEightBuffers) {
  const int n = 2500;
  for (int i = 0; i < n; ++i) {
    // 7919 shares no factor with 2500, so the products modulo n give each number once, in
    // scattered order: i = 1 gives K419.
    AddKey(fb, 1, i + 1, "K" + std::to_string((i * 7919) % n));
    ASSERT_TRUE(StoreOk()) << i << " " << StoreError();
  }
  for (int i = 0; i < n; i += 2) {
    DeleteKey(fb, 1, i + 1, "K" + std::to_string((i * 7919) % n));
    ASSERT_TRUE(StoreOk()) << i << " " << StoreError();
  }
  EXPECT_EQ(UsedKeys(fb, 1), n / 2);
  ClearKey(fb, 1);
  std::string last, key;
  int count = 0;
  while (Next(1, &key) > 0) {
    EXPECT_LT(last, key);
    last = key;
    ++count;
  }
  EXPECT_EQ(count, n / 2);
  uint16_t low = 0, high = 0;
  KeyPosition(fb, 1, low, 100, "K1", 0);
  KeyPosition(fb, 1, high, 100, "K9", 0);
  EXPECT_LE(low, high);
  EXPECT_LE(high, 100);
  CloseFileBlock(fb);
  const auto check = FormatChecker(Path("K"), false).Run();
  EXPECT_EQ(check.error, "");
}

}  // namespace
