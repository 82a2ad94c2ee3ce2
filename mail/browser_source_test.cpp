// Tests of the record browser's source over a real file block.
#include "mail/browser_source.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/key_decoder.h"
#include "platform/testing/test_host.h"
#include "store/test_fixture.h"

namespace {

using kit::BrowserEntry;
using kit::SourceResult;

constexpr int32_t kLength = 40;
constexpr int16_t kByName = 1;  // unique names
constexpr int16_t kByTeam = 2;  // duplicates

class BrowserSourceTest : public store_testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    Create("B", kLength, {{20, false}, {10, true}});
    fb = Open("B");
    for (int i = 0; i < 30; ++i) {
      // The name starts at offset 4, where the tests read it back; the zeroed array and the
      // bounded print keep it terminated.
      char record[kLength] = {};
      std::snprintf(record + 4, sizeof record - 4, "NAME%02d", i);
      int32_t r = 0;
      AddRecord(fb, r, record);
      AddKey(fb, kByName, r, record + 4);
      // NAMEnn gets record nn + 1, so EVEN holds the odd record numbers 1 to 29 and ODD the even
      // ones 2 to 30.
      AddKey(fb, kByTeam, r, i % 2 == 0 ? "EVEN" : "ODD");
      ASSERT_TRUE(StoreOk()) << StoreError();
    }
  }
  void TearDown() override {
    CloseFileBlock(fb);
    StoreTest::TearDown();
  }

  platform::testing::TestHost host;
  FileBlock fb;
};

TEST_F(BrowserSourceTest, StepsFindsAndPositionsOverOneKey) {
  StoreBrowserSource source(fb, kByName);
  BrowserEntry e{"NAME05", 6};
  ASSERT_EQ(source.Find(e, 0), SourceResult::kOk);
  ASSERT_EQ(source.Next(e), SourceResult::kOk);
  EXPECT_EQ(e, (BrowserEntry{"NAME06", 7}));
  ASSERT_EQ(source.Prev(e), SourceResult::kOk);
  ASSERT_EQ(source.Prev(e), SourceResult::kOk);
  EXPECT_EQ(e, (BrowserEntry{"NAME04", 5}));

  // A step from an entry that left the index lands on its neighbour.
  DeleteKey(fb, kByName, 11, "NAME10");
  e = {"NAME10", 11};
  // Positioning forward from the missing NAME10 already lands on NAME11, and Step returns that
  // entry at once; a further step would skip to NAME12.
  ASSERT_EQ(source.Next(e), SourceResult::kOk);
  EXPECT_EQ(e.key, "NAME11");
  e = {"NAME10", 11};
  ASSERT_EQ(source.Prev(e), SourceResult::kOk);
  EXPECT_EQ(e.key, "NAME09");
  e = {"NAME10", 11};
  // Direction 0 accepts the exact entry and no neighbour.
  EXPECT_EQ(source.Find(e, 0), SourceResult::kEnd);

  e = {"NAME29", 30};
  EXPECT_EQ(source.Next(e), SourceResult::kEnd);
  e = {"", 0};
  EXPECT_EQ(source.Prev(e), SourceResult::kEnd);

  uint16_t first = 1, last = 0;
  ASSERT_TRUE(source.Position({"NAME00", 1}, 100, first));
  ASSERT_TRUE(source.Position({"NAME29", 30}, 100, last));
  EXPECT_LT(first, last);
  EXPECT_FALSE(source.Changed());  // single user: never
  EXPECT_EQ(source.RecordLength(), kLength);

  char buffer[kLength];
  ASSERT_EQ(source.ReadRecord(8, buffer, sizeof buffer), SourceResult::kOk);
  EXPECT_STREQ(buffer + 4, "NAME07");
}

TEST_F(BrowserSourceTest, DuplicatesComeInRecordNumberOrder) {
  StoreBrowserSource source(fb, kByTeam);
  // Record number 0 sorts before the numbers 1 to 30 in use, so a forward Find from it reaches the
  // first of the duplicates.
  BrowserEntry e{"EVEN", 0};
  ASSERT_EQ(source.Find(e, 1), SourceResult::kOk);
  EXPECT_EQ(e, (BrowserEntry{"EVEN", 1}));
  ASSERT_EQ(source.Next(e), SourceResult::kOk);
  EXPECT_EQ(e, (BrowserEntry{"EVEN", 3}));
  // 29 is the last record under EVEN, so the step crosses to ODD, whose lowest record is 2.
  e = {"EVEN", 29};
  ASSERT_EQ(source.Next(e), SourceResult::kOk);
  EXPECT_EQ(e, (BrowserEntry{"ODD", 2}));
}

TEST_F(BrowserSourceTest, TurnsResumeByKeyOffAndReportsFailures) {
  StoreBrowserSource source(fb, kByName);
  int32_t r = 0;
  std::string key;
  // This goes to the store directly, with no positioning first. The source's constructor switched
  // resume-by-key off, so the store refuses the step.
  NextKey(fb, kByName, r, key);  // the cursor is invalid after open
  EXPECT_EQ(StoreError(), kSequentialNotAllowedNext);

  FileBlock closed = fb;
  // The source holds its own copy of the handle, which names a closed file block from here on.
  CloseFileBlock(closed);
  BrowserEntry e{"NAME01", 2};
  EXPECT_EQ(source.Next(e), SourceResult::kFailed);
  EXPECT_EQ(source.ErrorCode(), kInvalidFileBlock);
  EXPECT_EQ(StoreError(), kInvalidFileBlock);  // left for the caller's status test
  // TearDown closes fb, so it must name an open file block again.
  fb = Open("B");
}

TEST_F(BrowserSourceTest, DrivesABrowserOverTheStore) {
  StoreBrowserSource source(fb, kByName);
  char buffer[kLength] = {};
  std::optional<kit::RecordBrowser> browser = kit::RecordBrowser::Create(
      source, {47, 7, 73, 21, true}, {0x70, 0x70, 0x8F}, buffer, sizeof buffer);
  ASSERT_TRUE(browser);
  browser->SetKeysOnly(true);
  browser->SetRowBuilder([](const BrowserEntry& entry, const void*) { return " " + entry.key; });
  // NAME20 sorts after its prefix NAME2, so the range is NAME03 to NAME19; with 15 rows the last
  // page starts at the third entry, NAME05.
  browser->SetKeyRange("NAME03", "NAME2");
  host.keys.Extended(platform::kScanEnd).Key(27);
  EXPECT_EQ(browser->Run(), kit::kBrowseQuit);
  EXPECT_EQ(host.Text(7, 47, 7), " NAME05");  // 17 entries, the last page
  EXPECT_EQ(browser->Current()->key, "NAME19");
  EXPECT_EQ(host.Attr(21, 47), 0x8F);

  DeleteKey(fb, kByName, 16, "NAME15");
  browser->PlaceBar("NAME15", 16);
  EXPECT_EQ(browser->Current()->key, "NAME16");
  // With keys only, the rows are built without their records, so the buffer is filled by this
  // explicit read.
  ASSERT_TRUE(browser->ReadCurrentRecord());
  EXPECT_STREQ(buffer + 4, "NAME16");
}

}  // namespace
