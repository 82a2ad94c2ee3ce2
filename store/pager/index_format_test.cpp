// Tests of the index page codec and the page size formula.
#include "store/pager/index_format.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Exercises the page size formula in both directions, then the page codec against bytes written
// out by hand, by a round trip and with damaged input. The buffers are built in memory, so no
// index file is needed.
TEST(KeyLengthFromPageSize, AcceptsOnlyPageSizesOfTheFormula) {
  struct Case {
    int32_t page_size;
    StoreCode code;
    int key_length;
  };
  // Sizes one byte off 2114 = 62 * 25 + 564 leave a remainder. 564 and 564 + 62 * 31 divide
  // evenly, but to lengths 0 and 31, outside 1..30. The 0 expected with each refusal shows that
  // key_length is not written.
  const Case cases[] = {
      {2114, kStoreOk, 25},
      {626, kStoreOk, 1},
      {2424, kStoreOk, 30},
      {2115, kMaxKeyLenTooSmall, 0},
      {2113, kMaxKeyLenTooSmall, 0},
      {564 + 62 * 31, kPageSizeIncompatible, 0},
      {564, kPageSizeIncompatible, 0},
      {0, kMaxKeyLenTooSmall, 0},
      {-62, kMaxKeyLenTooSmall, 0},
      {INT32_MAX, kMaxKeyLenTooSmall, 0},
  };
  for (const Case& c : cases) {
    int key_length = 0;
    EXPECT_EQ(KeyLengthFromPageSize(c.page_size, &key_length), c.code) << c.page_size;
    EXPECT_EQ(key_length, c.key_length) << c.page_size;
  }
  for (int k = 1; k <= kMaxKeyLength; ++k) {
    int key_length = 0;
    ASSERT_EQ(KeyLengthFromPageSize(PageSize(k), &key_length), kStoreOk);
    EXPECT_EQ(key_length, k);
  }
}

TEST(EncodePage, WritesHeadAndEntriesAsOnDisk) {
  IndexPage page;
  page.count = 1;
  page.child0 = 0x01020304;
  page.entries[0].record = 7;
  page.entries[0].child = -1;
  page.entries[0].key = "AB";
  page.entries[0].key.text[5] = 'Z';  // a stale spare byte is not written out

  // The 0xEE filler exposes a write past the 40 bytes returned.
  std::vector<uint8_t> bytes(PageSize(25), 0xEE);
  ASSERT_EQ(EncodePage(page, 25, bytes.data()), 6u + 34u);

  std::vector<uint8_t> expected = {1, 0,    4,    3,    2,    1, 7,   0,  0,
                                   0, 0xFF, 0xFF, 0xFF, 0xFF, 2, 'A', 'B'};
  // Adds 23 zeros, the spare positions of a 2-character key at K = 25.
  expected.resize(6 + 34, 0);
  expected.resize(bytes.size(), 0xEE);  // the rest of the page is left alone
  EXPECT_EQ(bytes, expected);
}

TEST(DecodePage, RoundTripsAFullPage) {
  const int key_length = 7;
  IndexPage page;
  page.count = kEntriesPerPage;
  page.child0 = 99;
  for (int j = 0; j < kEntriesPerPage; ++j) {
    // The first record number is -5, so the sign must survive the unsigned stores.
    page.entries[j].record = j * 1000 - 5;
    page.entries[j].child = 100 + j;
    // Lengths cycle through 0..7, covering the empty key and one without spare positions;
    // characters above 0x7F must come back unchanged.
    page.entries[j].key = std::string(j % (key_length + 1), static_cast<char>(0x80 + j));
  }
  std::vector<uint8_t> bytes(PageSize(key_length));
  // A full page has no unused tail: 6 + 62 * 16 = 998 = PageSize(7).
  ASSERT_EQ(EncodePage(page, key_length, bytes.data()), bytes.size());
  IndexPage decoded;
  ASSERT_EQ(DecodePage(bytes.data(), key_length, &decoded), kStoreOk);
  EXPECT_EQ(decoded.count, page.count);
  EXPECT_EQ(decoded.child0, 99);
  for (int j = 0; j < kEntriesPerPage; ++j) {
    EXPECT_EQ(decoded.entries[j].record, page.entries[j].record);
    EXPECT_EQ(decoded.entries[j].child, page.entries[j].child);
    EXPECT_EQ(decoded.entries[j].key.view(), page.entries[j].key.view());
  }
}

TEST(DecodePage, RefusesDamagedBytes) {
  const int key_length = 5;
  std::vector<uint8_t> bytes(PageSize(key_length), 0);
  bytes[0] = 63;  // count above 62
  IndexPage page;
  EXPECT_EQ(DecodePage(bytes.data(), key_length, &page), kConsistencyEndangered);

  bytes[0] = 2;
  bytes[6 + 8] = 5;                          // entry 1: key length 5 is fine
  bytes[6 + EntrySize(key_length) + 8] = 6;  // entry 2: longer than the key length
  EXPECT_EQ(DecodePage(bytes.data(), key_length, &page), kConsistencyEndangered);
  // With length 0 the second entry is all zeros, which decodes as an empty key.
  bytes[6 + EntrySize(key_length) + 8] = 0;
  EXPECT_EQ(DecodePage(bytes.data(), key_length, &page), kStoreOk);
  EXPECT_EQ(page.count, 2);
}

}  // namespace
