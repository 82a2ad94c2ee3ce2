// The dialog file's states at open, the replay of an interrupted journal,
// and the immediate repair of a failed save-mode operation.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "platform/testing/faulty_files.h"
#include "platform/testing/test_host.h"
#include "store/store.h"
#include "store/test_fixture.h"

namespace {

using platform::testing::FaultyFiles;
using platform::testing::FileCall;
using platform::testing::ReadFileBytes;
using platform::testing::WriteFileBytes;
using store_testing::FormatChecker;
using store_testing::StoreTest;

std::string Le16(uint16_t v) { return std::string{static_cast<char>(v), static_cast<char>(v >> 8)}; }
std::string PString(const std::string& text) { return std::string(1, char(text.size())) + text; }
std::string Le32(int32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(static_cast<uint32_t>(v) >> (8 * i));
  return s;
}

class JournalTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    Create("J", 40, {{8, false}});
    FileBlock fb = Open("J");
    std::vector<uint8_t> r(40, 0);
    for (int i = 0; i < 3; ++i) {
      int32_t n = 0;
      AddRecord(fb, n, r.data());
    }
    AddKey(fb, 1, 1, "ONE");
    CloseFileBlock(fb);
    data = ReadFileBytes(Path("J.DAT"));
    index = ReadFileBytes(Path("J.IDX"));
  }
  StoreCode OpenCode(bool read_only = false) {
    FileBlock fb;
    OpenFileBlock(fb, Path("J"), read_only, false, !read_only, false);
    const StoreCode code = StoreError();
    if (StoreOk()) CloseFileBlock(fb);
    return code;
  }
  std::string data, index;
};

TEST_F(JournalTest, AnInterruptedHeaderImageIsReplayedAtOpen) {
  // The header as it was before an AddRecord that appended record 4 and
  // was cut off after writing it.
  std::string grown = data + std::string(40, '\0');
  grown.replace(8, 4, Le32(4));
  WriteFileBytes(Path("J.DAT"), grown);
  const std::string image = data.substr(0, 21) + std::string(5, '\0');
  WriteFileBytes(Path("J.DIA"), std::string(1, '\0') + Le16(1000) + Le16(0) + image + Le32(-2));
  EXPECT_EQ(OpenCode(true), kNoDialogReadOnly) << "read only refuses the journal";
  EXPECT_EQ(OpenCode(), kStoreOk);
  EXPECT_EQ(ReadFileBytes(Path("J.DIA")), std::string(1, '\0'));
  EXPECT_EQ(ReadFileBytes(Path("J.DAT")), data) << "header restored, file cut back";
}

TEST_F(JournalTest, AReplayedHeaderWithTheLargestCountsIsMeasuredIn64Bits) {
  // The header image claims 2^31 - 1 records: the length the repair cuts
  // the file back to must not overflow, and a header that does not fit
  // its file is a defect.
  std::string image = data.substr(0, 21) + std::string(5, '\0');
  image.replace(8, 4, Le32(INT32_MAX));
  WriteFileBytes(Path("J.DIA"), std::string(1, '\0') + Le16(1000) + Le16(0) + image + Le32(-2));
  EXPECT_EQ(OpenCode(), kFileDefect);
  EXPECT_EQ(ReadFileBytes(Path("J.DAT")).size(), data.size()) << "nothing cut";
}

TEST_F(JournalTest, DialogStatesAtOpen) {
  // With one key a station area is one byte: the clean file is 4 bytes.
  WriteFileBytes(Path("J.DIA"), std::string(1, '\0') + Le16(2000) + std::string(1, '\0'));
  EXPECT_EQ(OpenCode(), kStoreOk);
  EXPECT_EQ(ReadFileBytes(Path("J.DIA")).size(), 4u) << "clean: left alone";
  WriteFileBytes(Path("J.DIA"), std::string(1, '\0') + Le16(1000) + std::string(1, '\0'));
  EXPECT_EQ(OpenCode(), kStoreOk);
  EXPECT_EQ(ReadFileBytes(Path("J.DIA")).size(), 1u) << "needed repair";
}

// A journal whose commit never completed touched nothing else: what stops
// short (zeros, an unknown tag, a cut or torn entry, a key or page the file
// block lacks) ends the replay, the whole entries before it are replayed
// and the rest is discarded.
TEST_F(JournalTest, AJournalThatStopsShortIsReplayedUpToThere) {
  // The data file as an AddRecord cut off after appending record 4 left it,
  // and the image that undoes it.
  std::string grown = data + std::string(40, '\0');
  grown.replace(8, 4, Le32(4));
  const std::string undo =
      Le16(1000) + Le16(0) + data.substr(0, 21) + std::string(5, '\0') + Le32(-2);
  // An image that would cut the file to one record, were it replayed.
  std::string one = data.substr(0, 21) + std::string(5, '\0');
  one.replace(8, 4, Le32(1));
  const std::string never = Le16(1000) + Le16(0) + one + Le32(-2);
  // A page image of page 1 whose entries a lost sector left as zeros.
  const std::string torn =
      Le16(1) + Le16(1) + Le16(0) + std::string(8 + 9, '\0') + Le32(1) + Le32(0);
  struct Case {
    const char* what;
    std::string journal;
    bool undone;  // the cut-off AddRecord is undone
  };
  const Case cases[] = {
      {"zeros", std::string(300, '\0'), false},
      {"zeros after a whole entry", undo + std::string(300, '\0') + never, true},
      {"an unknown tag", undo + Le16(1799) + never, true},
      {"a cut entry", undo + Le16(1) + Le16(1) + Le16(0) + "ab", true},
      {"a torn page image", torn + undo, false},
      {"a key outside the file block",
       Le16(1000) + Le16(7) + std::string(26, '\0') + Le32(-2) + undo, false},
      {"a page outside the file",
       Le16(1) + Le16(1) + Le16(0) + Le32(1) + Le32(0) + PString("ONE") + "\0\0\0\0\0" +
           Le32(77) + Le32(0) + undo,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFileBytes(Path("J.DAT"), c.undone ? grown : data);
    WriteFileBytes(Path("J.IDX"), index);
    WriteFileBytes(Path("J.DIA"), std::string(1, '\0') + c.journal);
    EXPECT_EQ(OpenCode(), kStoreOk);
    EXPECT_EQ(ReadFileBytes(Path("J.DIA")), std::string(1, '\0'));
    EXPECT_EQ(ReadFileBytes(Path("J.DAT")), data);
    EXPECT_EQ(ReadFileBytes(Path("J.IDX")), index);
  }
}

TEST_F(JournalTest, AFailedOperationIsRepairedAtOnce) {
  struct Case {
    const char* what;
    FileCall call;
    uint64_t nth;
    StoreCode code;
    bool key;
  };
  for (const Case& c : {Case{"record write", FileCall::kWrite, 2, kSaveModeAddRecord, false},
                        Case{"data commit", FileCall::kCommit, 2, kSaveModeAddRecord, false},
                        Case{"page write", FileCall::kWrite, 2, kSaveModeAddKey, true},
                        Case{"journal write", FileCall::kWrite, 1, kAccessNotPossible, true}}) {
    SCOPED_TRACE(c.what);
    WriteFileBytes(Path("J.DAT"), data);
    WriteFileBytes(Path("J.IDX"), index);
    WriteFileBytes(Path("J.DIA"), std::string(1, '\0'));
    FaultyFiles faulty(files);
    platform::SetFiles(&faulty);
    FileBlock fb = Open("J");
    faulty.FailNth(c.call, c.nth, platform::kDosGeneralFailure);
    int32_t n = 0;
    std::vector<uint8_t> r(40, 0);
    if (c.key) {
      AddKey(fb, 1, 2, "TWO");
    } else {
      AddRecord(fb, n, r.data());
    }
    EXPECT_EQ(StoreError(), c.code);
    EXPECT_EQ(ErrorClass(), c.code == kAccessNotPossible ? 4 : 3);
    EXPECT_EQ(UsedRecords(fb), 3);
    EXPECT_EQ(UsedKeys(fb, 1), 1);
    // The file block goes on working.
    AddKey(fb, 1, 2, "TWO");
    EXPECT_TRUE(StoreOk()) << StoreError();
    CloseFileBlock(fb);
    platform::SetFiles(&files);
    EXPECT_EQ(FormatChecker(Path("J"), false).Run().error, "");
  }
}

// A failed AddRecord leaves the caller's record number alone; in save mode
// the repair that undoes it leaves the key cursors and their switches too.
TEST_F(JournalTest, AFailedAddLeavesTheCallersStateAlone) {
  // The write that fails is the record's: after the journal in save mode,
  // the first outside it (the in-use byte was written by the AddKey).
  struct Case {
    bool save_mode;
    uint64_t write;
    StoreCode code;
  };
  for (const Case& c : {Case{true, 2, kSaveModeAddRecord}, Case{false, 1, kAccessNotPossible}}) {
    SCOPED_TRACE(c.save_mode);
    WriteFileBytes(Path("J.DAT"), data);
    WriteFileBytes(Path("J.IDX"), index);
    FaultyFiles faulty(files);
    platform::SetFiles(&faulty);
    FileBlock fb = Open("J", c.save_mode);
    AddKey(fb, 1, 2, "TWO");
    SetResumeByKey(fb, 1, false);
    int32_t r = 0;
    FindKey(fb, 1, r, "ONE");
    ASSERT_EQ(r, 1);
    faulty.FailNth(FileCall::kWrite, c.write, platform::kDosGeneralFailure);
    int32_t n = -5;
    std::vector<uint8_t> record(40, 0);
    AddRecord(fb, n, record.data());
    EXPECT_EQ(StoreError(), c.code);
    EXPECT_EQ(n, -5);
    std::string key;
    NextKey(fb, 1, r, key);
    EXPECT_TRUE(StoreOk()) << StoreError();
    EXPECT_EQ(key, "TWO");
    AddKey(fb, 1, 3, "THREE");  // makes the cursor invalid
    NextKey(fb, 1, r, key);
    EXPECT_EQ(StoreError(), kSequentialNotAllowedNext) << "resume by key still off";
    CloseFileBlock(fb);
    platform::SetFiles(&files);
  }
}

}  // namespace
