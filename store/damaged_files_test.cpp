// Damaged files give a store code, never a crash, a hang or a read out of
// bounds, and the file block can still be closed.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/testing/test_host.h"
#include "store/store.h"
#include "store/test_fixture.h"

namespace {

using platform::testing::ReadFileBytes;
using platform::testing::WriteFileBytes;
using store_testing::StoreTest;

// Stores v with its low byte first, as the file headers have it. The shift works on the unsigned
// value, so negative numbers are stored correctly too; s must reach at least to at + 4.
void Put32(std::string& s, size_t at, int32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(static_cast<uint32_t>(v) >> (8 * i));
}

// The healthy files are built once per test and kept as bytes in data and index. A case damages
// copies of them, writes these to disk and lets Exercise run the store over the result.
class DamagedFilesTest : public StoreTest {
 protected:
  // A file block with one key of length 10 holding 100 entries (a root and
  // two or more leaves) and 100 records.
  void SetUp() override {
    StoreTest::SetUp();
    Create("D", 40, {{10, true}});
    FileBlock fb = Open("D");
    std::vector<uint8_t> r(40, 0);
    for (int i = 1; i <= 100; ++i) {
      int32_t n = 0;
      AddRecord(fb, n, r.data());
      AddKey(fb, 1, n, "KEY" + std::to_string(i));
    }
    // Leaves slot 50 as the one free slot, so the data file has a free chain that a case can bend
    // into a circle.
    DeleteRecord(fb, 50);
    CloseFileBlock(fb);
    data = ReadFileBytes(Path("D.DAT"));
    index = ReadFileBytes(Path("D.IDX"));
  }

  // Opens the damaged file block and works it over; every step either
  // succeeds or gives a code, and the close always succeeds.
  void Exercise(const std::string& what, StoreCode expected) {
    SCOPED_TRACE(what);
    FileBlock fb;
    OpenFileBlock(fb, Path("D"), false, false, true, false);
    // Damage that the open itself detects must give the expected code and leave no open file
    // block, so there is nothing to close.
    if (!StoreOk()) {
      EXPECT_EQ(StoreError(), expected);
      EXPECT_TRUE(fb.IsNil());
      return;
    }
    // Damage may lie where just one kind of call comes upon it, so four steps are tried and at
    // least one must give the expected code.
    std::vector<StoreCode> codes;
    int32_t r = 0;
    FindKey(fb, 1, r, "KEY7");
    codes.push_back(StoreError());
    ClearKey(fb, 1);
    std::string key;
    // The index has 100 entries, so 300 steps are more than a sound one needs, and a walk that
    // runs in a circle still comes to an end.
    for (int i = 0; i < 300; ++i) {
      NextKey(fb, 1, r, key);
      if (!StoreOk()) break;
    }
    codes.push_back(StoreError());
    // Enough entries for a page split, which allocates a page.
    for (int i = 0; i < 200; ++i) {
      AddKey(fb, 1, 1, "NEW" + std::to_string(i));
      if (!StoreOk()) break;
    }
    codes.push_back(StoreError());
    std::vector<uint8_t> rec(40, 0);
    // Adding a record takes the first free slot. This is the step that meets a free slot linked to
    // itself.
    AddRecord(fb, r, rec.data());
    codes.push_back(StoreError());
    EXPECT_NE(std::find(codes.begin(), codes.end(), expected), codes.end())
        << codes[0] << " " << codes[1] << " " << codes[2] << " " << codes[3];
    CloseFileBlock(fb);
    EXPECT_TRUE(fb.IsNil());
  }
  void Write(const std::string& d, const std::string& i) {
    WriteFileBytes(Path("D.DAT"), d);
    WriteFileBytes(Path("D.IDX"), i);
    WriteFileBytes(Path("D.DIA"), std::string(1, '\0'));
  }

  std::string data, index;
};

TEST_F(DamagedFilesTest, EachDamageGivesACode) {
  const int32_t s = PageSize(10);
  const int32_t root = GetLeI32(reinterpret_cast<const uint8_t*>(&index[16]));
  struct Case {
    const char* what;
    std::function<void(std::string&, std::string&)> damage;
    StoreCode code;
  };
  // Page p of the index starts at p * s: its entry count is at byte 0, its first child at 2, and
  // its first entry at 6 with the key length byte 8 further on. A data file of 100 records of 40
  // bytes has 101 * 40 = 4040 bytes, so a record length of 400 would need 40400.
  const std::vector<Case> cases = {
      {"truncated data file", [](std::string& d, std::string&) { d.resize(10); }, kReadError},
      {"garbage data header", [](std::string& d, std::string&) { Put32(d, 12, 3); }, kFileDefect},
      {"truncated index", [](std::string&, std::string& i) { i.resize(12); }, kReadError},
      {"index shorter than its pages",
       [&](std::string&, std::string& i) { i.resize(i.size() - 1); }, kFileDefect},
      {"2^31 - 1 records in a file of 100",
       [](std::string& d, std::string&) { Put32(d, 8, 0x7FFFFFFF); }, kFileDefect},
      {"record length beyond the file",
       [](std::string& d, std::string&) { Put32(d, 12, 400); }, kFileDefect},
      {"first free slot beyond the records",
       [](std::string& d, std::string&) { Put32(d, 0, 101); }, kFileDefect},
      {"more free slots than records",
       [](std::string& d, std::string&) { Put32(d, 4, 101); }, kFileDefect},
      {"entry count above 62",
       [&](std::string&, std::string& i) { i[size_t(root) * s] = 63; }, kConsistencyEndangered},
      {"key length byte above the key length",
       [&](std::string&, std::string& i) { i[size_t(root) * s + 6 + 8] = 11; },
       kConsistencyEndangered},
      {"root outside the file", [](std::string&, std::string& i) { Put32(i, 16, 9999); },
       kConsistencyEndangered},
      {"child outside the file",
       [&](std::string&, std::string& i) { Put32(i, size_t(root) * s + 2, 500); },
       kConsistencyEndangered},
      {"cyclic free chain of the data file",
       [](std::string& d, std::string&) { Put32(d, 50 * 40, 50); }, kConsistencyEndangered},
      {"cyclic free-page chain",
       [&](std::string&, std::string& i) {
         Put32(i, 0, 1);
         Put32(i, 4, 1);
         // Page 1 begins at byte s, and its first four bytes now name page 1 itself as the next
         // free page. The splits caused by the many AddKey calls in Exercise run into it.
         Put32(i, size_t(s), 1);
       },
       kConsistencyEndangered},
      // Discarded: bytes of a journal write that never completed.
      {"journal with an unknown tag",
       [&](std::string&, std::string&) {
         WriteFileBytes(Path("D.DIA"), std::string("\0\x07\x07\0\0", 5));
       },
       kStoreOk},
  };
  for (const Case& c : cases) {
    std::string d = data, i = index;
    // Writes the healthy files and an empty journal first, because a case may replace the journal
    // itself. Afterwards the two other files are written singly; calling Write again would wipe
    // out that journal.
    Write(d, i);
    c.damage(d, i);
    WriteFileBytes(Path("D.DAT"), d);
    WriteFileBytes(Path("D.IDX"), i);
    Exercise(c.what, c.code);
  }
}

}  // namespace
