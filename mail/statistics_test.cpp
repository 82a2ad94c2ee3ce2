// Tests of the statistics window: every line from a scripted environment,
// opened from the main menu, and the figures that need a unit.
#include "mail/statistics.h"

#include <gtest/gtest.h>

#include "mail/mail_testing.h"
#include "mail/main_menu.h"
#include "platform/heap.h"
#include "support/key_input.h"

namespace mail {
namespace {

using testing::MailTest;

// Extends MailTest with opened mail files and with a reader that drives the main menu by scripted
// keys and takes the window's text from a recorded frame.
class StatisticsTest : public MailTest {
 protected:
  // The base set-up runs first, and the files are open before a test stores users or messages. A
  // fatal failure here keeps the test body from running.
  void SetUp() override {
    MailTest::SetUp();
    platform::SetShell(nullptr);
    ASSERT_EQ(host.RunToEnd([&] { OpenMailFiles(); }), std::nullopt);
  }
  // The window's inner rows as F6 in the menu shows them.
  std::vector<std::string> ShownLines() {
    // Without this, a second call in the same test could find the window recorded by the first.
    recorder.frames.clear();
    // F6 opens the window, 'x' is the key it waits for, and Esc leaves the menu. The later check
    // that no keys remain shows that all three were consumed.
    host.keys.Extended(platform::kScanF6).Key('x').Key(support::kKeyEsc);
    EXPECT_EQ(host.RunToEnd([] { MainMenu(); }), std::nullopt);
    EXPECT_TRUE(host.keys.empty());
    const auto* shown = recorder.Find("[Statistics]", 4, 34);
    // ASSERT macros need a void function, so a missing window returns an empty list, which the
    // callers' comparisons reject.
    if (shown == nullptr) return {};
    EXPECT_EQ(shown->Attr(4, 34), 0x71);
    EXPECT_EQ(shown->Attr(4, 25), 0x70);   // the frame
    EXPECT_EQ(shown->Attr(18, 27), 0x07);  // the shadow
    std::vector<std::string> lines;
    for (int row = 5; row <= 16; ++row) {
      for (int column = 26; column <= 54; ++column) {
        EXPECT_EQ(shown->Attr(row, column), 0x70) << row << "," << column;
      }
      std::string line = shown->Text(row, 26, 29);
      // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole row is
      // erased.
      line.erase(line.find_last_not_of(' ') + 1);
      lines.push_back(line);
    }
    return lines;
  }
};

TEST_F(StatisticsTest, EveryLineFromTheStoreTheDataDirectoryDiskAndTheHost) {
  const std::string jones = MakeMailboxKey("JONES", "010000");
  StoreUser("JONES", "010000");
  StoreUser("SMITH", "010000");
  // Two current messages and one old one give different counts, so reading the wrong key would
  // show.
  StoreMessage(jones, kCurrentMail, "one");
  StoreMessage(jones, kCurrentMail, "two");
  StoreMessage(MakeMailboxKey("SMITH", "010000"), kOldMail, "three");
  host.environment.disk_size = 5'000'000'000;  // over 4 GB, ten digits
  // 3750000000 of 5000000000 bytes are in use, hence the 75% expected below.
  host.environment.disk_free = 1'250'000'000;
  host.environment.system_version = {5, 0};
  // Four characters go in and the window is expected to show three, 123.
  host.environment.variables["WORKSTATION"] = "1234";
  TheConfiguration().NetworkTypeText = "1";
  const platform::Heap& heap = platform::TheHeap();
  const std::vector<std::string> expected = {
      " Active Mail...... 2",
      " Old Mail......... 1",
      " Mail Users....... 2",
      " Current Drive.... C:",
      " Disk Size........ 5000000000",
      " Space Used....... 75%",
      " Space Available.. 1250000000",
      " Terminal Number.. 123",
      " Maximum Memory... " + std::to_string(heap.capacity() / 1024) + "000",
      " Memory Available. " + std::to_string(heap.LargestFreeBlock()),
      " System Type: Novell Netware",
      " Dos Version       5.0",
  };
  EXPECT_EQ(ShownLines(), expected);
  for (const std::string& path : host.environment.disk_paths) EXPECT_EQ(path, dir.path());
  // The loop above passes on an empty list, so this proves that the disk was queried at all.
  EXPECT_FALSE(host.environment.disk_paths.empty());
}

TEST_F(StatisticsTest, EmptyDiskLargeFiguresAndUnknownNetworkType) {
  StoreUser("JONES", "010000");
  host.environment.disk_size = 0;
  host.environment.disk_free = 0;
  host.environment.system_version = {3, 30};
  // No case matches "9", so only the label remains, and ShownLines trims its trailing blank.
  TheConfiguration().NetworkTypeText = "9";
  std::vector<std::string> lines = ShownLines();
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[4], " Disk Size........ 0");
  // The percentage is padded to two places, hence the two blanks before the 0.
  EXPECT_EQ(lines[5], " Space Used.......  0%");
  EXPECT_EQ(lines[10], " System Type:");
  EXPECT_EQ(lines[11], " Dos Version       3.30");

  // In K this is 11718750000, still too long, so the figure moves on to M. With 10 GB free the
  // disk is about 99.92% used, which rounds to 100.
  host.environment.disk_size = 12'000'000'000'000;  // 12 TB: 14 digits
  host.environment.disk_free = 10'000'000'000;      // 11 digits
  lines = ShownLines();
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[4], " Disk Size........ 11444091M");
  EXPECT_EQ(lines[5], " Space Used....... 100%");
  EXPECT_EQ(lines[6], " Space Available.. 9765625K");
}

TEST(StatisticsFigureTest, TheSmallestUnitThatFitsTenCharacters) {
  // The values sit on both sides of each limit: 9999999999 is the last to fit without a unit, and
  // 1023999999999 the last to fit in K.
  const std::pair<int64_t, std::string> cases[] = {
      {0, "0"},
      {9'999'999'999, "9999999999"},
      {10'000'000'000, "9765625K"},
      {1'023'999'999'999, "999999999K"},
      {1'024'000'000'000, "976562M"},  // 1000000000K would take 11 characters
      {10'000'000'000'000'000, "9313225G"},
      {-1, "-1"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(StatisticsFigure(value), text) << value;
}

}  // namespace
}  // namespace mail
