// Records in the data file: the fresh file's bytes, slots, the free chain.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testing/test_host.h"
#include "store/store.h"
#include "store/test_fixture.h"

namespace {

using platform::testing::ReadFileBytes;
using platform::testing::WriteFileBytes;
using store_testing::StoreTest;

// Gives the four bytes of v, lowest first, the order in which the header and the chain links stand
// in the file: Le32(512) is 00 02 00 00. The shift works on the unsigned value, so -1 becomes four
// FF bytes.
std::string Le32(int32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(static_cast<uint32_t>(v) >> (8 * i));
  return s;
}

class DataFileTest : public StoreTest {
 protected:
  // A record of 40 bytes, so a file used with it must have that record length. The first four
  // bytes stay zero because a slot given back to the chain keeps its link there.
  std::vector<uint8_t> Record(uint8_t fill) {
    std::vector<uint8_t> r(40, fill);
    r[0] = r[1] = r[2] = r[3] = 0;
    return r;
  }
  // A failed add is reported here but does not stop the test. The number is then whatever
  // AddRecord left in n, so callers compare it with the slot they expect.
  int32_t Add(FileBlock fb, uint8_t fill) {
    int32_t n = 0;
    AddRecord(fb, n, Record(fill).data());
    EXPECT_TRUE(StoreOk()) << StoreError();
    return n;
  }
};

TEST_F(DataFileTest, FreshFileIsTheHeaderSlotAlone) {
  Create("M", 512, {{25, true}, {25, true}, {25, true}});
  std::string expected(512, '\0');
  // The header's fields in file order: chain head -1 (no free slot), free count 0, record count 0,
  // record length 512, three keys, and the in-use byte at offset 20. Together they make 21 bytes;
  // the rest of the slot must be zero.
  expected.replace(0, 21, Le32(-1) + Le32(0) + Le32(0) + Le32(512) + Le32(3) + std::string(1, '\0'));
  EXPECT_EQ(ReadFileBytes(Path("M.DAT")), expected);
}

TEST_F(DataFileTest, SlotsAndTheFreeChainAreAStack) {
  Create("R", 40, {});
  FileBlock fb = Open("R");
  EXPECT_EQ(Add(fb, 'a'), 1);
  EXPECT_EQ(Add(fb, 'b'), 2);
  EXPECT_EQ(Add(fb, 'c'), 3);
  // Three records and the header slot, which lies in front of record 1.
  EXPECT_EQ(ReadFileBytes(Path("R.DAT")).size(), 4u * 40);
  DeleteRecord(fb, 2);
  ASSERT_TRUE(StoreOk());
  std::string bytes = ReadFileBytes(Path("R.DAT"));
  // Slot n starts at n * 40, so slot 2 is at 80. It was freed into an empty chain, so its link is
  // the end mark -1.
  EXPECT_EQ(bytes.substr(80, 4), Le32(-1));
  EXPECT_EQ(bytes.substr(0, 8), Le32(2) + Le32(1));
  EXPECT_EQ(UsedRecords(fb), 2);
  // The freed slot is taken before the file grows, hence the unchanged size below.
  EXPECT_EQ(Add(fb, 'd'), 2);
  EXPECT_EQ(ReadFileBytes(Path("R.DAT")).size(), 4u * 40);

  DeleteRecord(fb, 1);
  DeleteRecord(fb, 3);
  bytes = ReadFileBytes(Path("R.DAT"));
  // The head names the slot freed last, 3, and two slots are free. Slot 3, at offset 120, links on
  // to slot 1, which was freed before it.
  EXPECT_EQ(bytes.substr(0, 8), Le32(3) + Le32(2));
  EXPECT_EQ(bytes.substr(120, 4), Le32(1));
  EXPECT_EQ(UsedRecords(fb), 1);
  // Slots come back in reverse order of their release, 3 and then 1. With the chain empty, the
  // next record is appended as 4.
  EXPECT_EQ(Add(fb, 'e'), 3);
  EXPECT_EQ(Add(fb, 'f'), 1);
  EXPECT_EQ(Add(fb, 'g'), 4);

  std::vector<uint8_t> back(40);
  GetRecord(fb, 2, back.data());
  EXPECT_EQ(back, Record('d'));
  PutRecord(fb, 2, Record('z').data());
  GetRecord(fb, 2, back.data());
  EXPECT_EQ(back, Record('z'));
  CloseFileBlock(fb);
  EXPECT_TRUE(StoreOk());
  EXPECT_TRUE(fb.IsNil());
}

TEST_F(DataFileTest, RecordZeroIsTheHeader) {
  Create("R", 40, {});
  FileBlock fb = Open("R");
  std::vector<uint8_t> r(40, 0);
  // Overwriting or freeing slot 0 would destroy the header, so both are refused with a code of
  // their own. Reading it is allowed and gives the header's bytes, with the record length at
  // offset 12.
  PutRecord(fb, 0, r.data());
  EXPECT_EQ(StoreError(), kPutRecordZero);
  DeleteRecord(fb, 0);
  EXPECT_EQ(StoreError(), kDeleteRecordZero);
  GetRecord(fb, 0, r.data());
  EXPECT_TRUE(StoreOk());
  EXPECT_EQ(GetLeI32(r.data() + 12), 40);
  EXPECT_EQ(RecordLength(fb), 40);
}

TEST_F(DataFileTest, OutsideSaveModeTheHeaderIsWrittenAtCloseAndInUseMarksTheGap) {
  Create("R", 40, {});
  FileBlock fb = Open("R", false);
  Add(fb, 'a');
  std::string bytes = ReadFileBytes(Path("R.DAT"));
  // The byte is on disk while the new count is still only in memory. If the program stopped here,
  // the next open would find it set and report a defect instead of trusting the old count.
  EXPECT_EQ(bytes[20], 1) << "in-use byte written before the first change";
  EXPECT_EQ(bytes.substr(8, 4), Le32(0)) << "header kept in memory";
  // A second program would see a file not closed correctly.
  CloseFileBlock(fb);
  bytes = ReadFileBytes(Path("R.DAT"));
  EXPECT_EQ(bytes[20], 0);
  EXPECT_EQ(bytes.substr(8, 4), Le32(1));
}

// A record another station added after this open read its header lies
// beyond the count this station holds: GetRecord, which takes no lock,
// reads it all the same; past the end of the file it gives 10070.
TEST_F(DataFileTest, GetRecordReadsBeyondTheCountHeldHere) {
  Create("R", 40, {});
  FileBlock fb = Open("R");
  Add(fb, 'a');
  std::string bytes = ReadFileBytes(Path("R.DAT"));
  const std::vector<uint8_t> added = Record('b');
  // The file ends at 80, where slot 2 begins, so appending 40 bytes makes the new record number 2.
  // The count at offset 8 is raised in the file alone; the open file block still holds 1.
  bytes.append(added.begin(), added.end());
  bytes.replace(8, 4, Le32(2));
  WriteFileBytes(Path("R.DAT"), bytes);
  std::vector<uint8_t> back(40);
  GetRecord(fb, 2, back.data());
  EXPECT_TRUE(StoreOk()) << StoreError();
  EXPECT_EQ(back, added);
  // Slot 3 would start at 120, exactly the file's end, so there is nothing to read.
  GetRecord(fb, 3, back.data());
  EXPECT_EQ(StoreError(), kReadError);
  CloseFileBlock(fb);
}

TEST_F(DataFileTest, BrokenFreeChainAllocatesNothing) {
  Create("R", 40, {});
  FileBlock fb = Open("R");
  Add(fb, 'a');
  Add(fb, 'b');
  // Leaves slot 1 as the only free slot and slot 2 in use, with two records counted. Each case
  // below damages one link of this chain.
  DeleteRecord(fb, 1);
  CloseFileBlock(fb);
  struct Case {
    const char* what;
    int64_t at;
    int32_t value;
  };
  // Offset 0 is the chain's head and 40 is the link in slot 1. The values 7 and 9 lie beyond the
  // two records, and 0 is the header slot, which cannot be handed out.
  for (const Case& c : {Case{"head past the end", 0, 7}, Case{"link past the end", 40, 9},
                        Case{"link zero", 40, 0}}) {
    SCOPED_TRACE(c.what);
    std::string bytes = ReadFileBytes(Path("R.DAT"));
    const std::string saved = bytes;
    bytes.replace(c.at, 4, Le32(c.value));
    WriteFileBytes(Path("R.DAT"), bytes);
    if (c.at == 0) {
      // A header whose chain starts outside the records is refused at open.
      OpenFileBlock(fb, Path("R"), false, false, true, false);
      EXPECT_EQ(StoreError(), kFileDefect);
      WriteFileBytes(Path("R.DAT"), saved);
      continue;
    }
    fb = Open("R");
    // A value no add would return, so the check below shows that a failed add leaves the caller's
    // number alone.
    int32_t n = -5;
    AddRecord(fb, n, Record('x').data());
    EXPECT_EQ(StoreError(), kConsistencyEndangered);
    EXPECT_EQ(n, -5);
    EXPECT_EQ(UsedRecords(fb), 1);
    std::vector<uint8_t> back(40);
    GetRecord(fb, 2, back.data());
    EXPECT_TRUE(StoreOk()) << "still readable";
    CloseFileBlock(fb);
    EXPECT_TRUE(StoreOk());
    EXPECT_EQ(ReadFileBytes(Path("R.DAT")), bytes) << "nothing changed";
    // Puts the intact chain back, so that the next case has a single damaged link.
    WriteFileBytes(Path("R.DAT"), saved);
  }
}

}  // namespace
