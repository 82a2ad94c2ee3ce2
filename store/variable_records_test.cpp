// Variable-length records: section layout, rewrite, delete, bounded reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testing/test_host.h"
#include "store/store.h"
#include "store/test_fixture.h"

namespace {

using platform::testing::ReadFileBytes;
using platform::testing::WriteFileBytes;
using store_testing::FormatChecker;
using store_testing::StoreTest;

// Stores variable-length records in 512-byte slots and checks both what the store returns and the
// raw bytes of V.DAT. A record is built by Message, written by Add and read back by Get, while
// Count and Link decode a slot's tail straight from the file's bytes. Message leaves its first
// four bytes zero because DeleteVariableRecord takes other values there for a record already
// deleted. Damaged chains are made by closing the block, patching the file and opening it again.
std::vector<uint8_t> Message(size_t n) {
  std::vector<uint8_t> m(n);
  for (size_t i = 0; i < n; ++i) m[i] = static_cast<uint8_t>(i % 251 + 1);
  m[0] = m[1] = m[2] = m[3] = 0;
  return m;
}

class VariableTest : public StoreTest {
 protected:
  // The block has to be open before the buffer is reserved, since AllocVariableBuffer sizes it
  // from the record length in that block's header.
  void SetUp() override {
    StoreTest::SetUp();
    Create("V", 512, {});
    fb = Open("V");
    ASSERT_TRUE(AllocVariableBuffer(fb));
  }
  void TearDown() override {
    FreeVariableBuffer();
    CloseFileBlock(fb);
    StoreTest::TearDown();
  }
  int32_t Add(size_t n) {
    int32_t r = 0;
    const auto m = Message(n);
    AddVariableRecord(fb, r, m.data(), static_cast<uint16_t>(n));
    EXPECT_TRUE(StoreOk()) << StoreError();
    return r;
  }
  std::vector<uint8_t> Get(int32_t r, uint32_t capacity = 3376) {
    std::vector<uint8_t> out(capacity);
    uint16_t length = 0;
    GetVariableRecord(fb, r, out.data(), length, capacity);
    out.resize(length);
    return out;
  }
  uint16_t Count(const std::string& data, int32_t slot) {
    return GetLe16(reinterpret_cast<const uint8_t*>(&data[slot * 512 + 506]));
  }
  int32_t Link(const std::string& data, int32_t slot) {
    return GetLeI32(reinterpret_cast<const uint8_t*>(&data[slot * 512 + 508]));
  }
  FileBlock fb;
};

TEST_F(VariableTest, SectionLayout) {
  const int32_t one = Add(506);
  std::string data = ReadFileBytes(Path("V.DAT"));
  EXPECT_EQ(Count(data, one), 506);
  EXPECT_EQ(Link(data, one), 0);
  // 506 bytes fill a first section (512 - 6) exactly; one byte more needs a continuation section
  // holding just that byte.
  const int32_t two = Add(507);
  data = ReadFileBytes(Path("V.DAT"));
  const int32_t second = Link(data, two);
  EXPECT_EQ(data[second * 512], 1);
  EXPECT_EQ(Count(data, second), 1);
  EXPECT_EQ(Link(data, second), 0);
  EXPECT_EQ(Get(two), Message(507));

  const int32_t seven = Add(3376);
  data = ReadFileBytes(Path("V.DAT"));
  std::vector<int> counts{Count(data, seven)};
  for (int32_t s = Link(data, seven); s != 0; s = Link(data, s)) counts.push_back(Count(data, s));
  // 3376 - 506 leaves 2870 bytes: five full continuation sections of 505 and one of 345.
  EXPECT_EQ(counts, (std::vector<int>{506, 505, 505, 505, 505, 505, 345}));
  EXPECT_EQ(Get(seven), Message(3376));
}

TEST_F(VariableTest, RewriteKeepsTheFirstSectionAndFreesTheRest) {
  const int32_t r = Add(3376);
  const int32_t used = UsedRecords(fb);
  const auto short_message = Message(100);
  PutVariableRecord(fb, r, short_message.data(), 100);
  ASSERT_TRUE(StoreOk());
  // 100 bytes need no continuation section, so the six old ones are freed.
  EXPECT_EQ(UsedRecords(fb), used - 6);
  EXPECT_EQ(Get(r), short_message);
  const auto long_message = Message(2000);
  PutVariableRecord(fb, r, long_message.data(), 2000);
  EXPECT_EQ(Get(r), long_message);
  // 2000 - 506 = 1494 bytes take three continuation sections of up to 505.
  EXPECT_EQ(UsedRecords(fb), used - 6 + 3) << "free slots reused";
  DeleteVariableRecord(fb, r);
  EXPECT_EQ(UsedRecords(fb), 0);
  DeleteVariableRecord(fb, r);
  EXPECT_TRUE(StoreOk());
  EXPECT_EQ(UsedRecords(fb), 0) << "a second delete frees nothing twice";
  CloseFileBlock(fb);
  EXPECT_EQ(FormatChecker(Path("V"), true).Run().error, "");
}

TEST_F(VariableTest, ReadsStayInsideTheCallersBuffer) {
  const int32_t r = Add(3376);
  // 506 bytes come from the first section and 494 of the next one's 505; the shortened record is
  // delivered together with the error.
  EXPECT_EQ(Get(r, 1000).size(), 1000u);
  EXPECT_EQ(StoreError(), kTooMuchRecords);
  EXPECT_EQ(Get(r, 3376).size(), 3376u);
  EXPECT_TRUE(StoreOk());
  CloseFileBlock(fb);

  std::string data = ReadFileBytes(Path("V.DAT"));
  const std::string good = data;
  // A count above the section's capacity is cut to the capacity.
  data[r * 512 + 506] = static_cast<char>(0xFF);
  data[r * 512 + 507] = static_cast<char>(0xFF);
  WriteFileBytes(Path("V.DAT"), data);
  fb = Open("V");
  // FFFF reads as 65535 and is cut to 506, the true count of this full section, so the length
  // comes out unchanged.
  EXPECT_EQ(Get(r).size(), 3376u);
  CloseFileBlock(fb);
  // A chain that returns to its start ends with 10415.
  data = good;
  const int32_t second = Link(good, r);
  const std::string back(reinterpret_cast<const char*>(&second), 4);
  // The third section now links back to the second, so the links go round these two and never
  // reach 0.
  data.replace(Link(good, second) * 512 + 508, 4, back);
  WriteFileBytes(Path("V.DAT"), data);
  fb = Open("V");
  EXPECT_LE(Get(r, 65520).size(), 65520u);
  EXPECT_EQ(StoreError(), kTooMuchRecords);
  DeleteVariableRecord(fb, r);
  // FreeChain frees the second and third sections, then stops at the second, which it has visited,
  // and reports no error.
  EXPECT_TRUE(StoreOk()) << StoreError();
  CloseFileBlock(fb);
  EXPECT_TRUE(StoreOk());
}

// A damaged chain that loops back to its first section, freed while the
// free chain's head was slot 1 (so it starts 01 00 00 00, like a
// continuation section): the delete frees every slot once, and the file
// block goes on allocating.
TEST_F(VariableTest, ACyclicChainFreesEachSlotOnce) {
  const int32_t a = Add(100);
  const int32_t b = Add(1200);  // three sections: b -> c1 -> c2
  ASSERT_EQ(a, 1);
  CloseFileBlock(fb);
  std::string data = ReadFileBytes(Path("V.DAT"));
  const int32_t c2 = Link(data, Link(data, b));
  data.replace(c2 * 512 + 508, 4, std::string(reinterpret_cast<const char*>(&b), 4));
  WriteFileBytes(Path("V.DAT"), data);
  fb = Open("V");
  DeleteVariableRecord(fb, a);
  DeleteVariableRecord(fb, b);
  EXPECT_TRUE(StoreOk()) << StoreError();
  EXPECT_EQ(UsedRecords(fb), 0);
  // Four one-section records take as many slots as were freed; a slot freed twice could be handed
  // out twice here.
  for (int i = 0; i < 4; ++i) Add(100);
  EXPECT_EQ(UsedRecords(fb), 4);
  CloseFileBlock(fb);
  EXPECT_EQ(FormatChecker(Path("V"), true).Run().error, "");
}

}  // namespace
