// Tests of StoreConfigurationBlock: its window, messages, wait and the
// block written into "QX7800.EXE" in the current directory.
#include <gtest/gtest.h>

#include <filesystem>

#include "mail/configuration.h"
#include "mail/installation_testing.h"
#include "platform/testing/faulty_files.h"
#include "platform/testing/test_host.h"

namespace mail {
namespace {

using platform::testing::ReadFileBytes;
using platform::testing::TempDir;
using platform::testing::TestHost;
using platform::testing::WriteFileBytes;

// A virtual clock that keeps what the screen showed when a wait began.
class WitnessClock : public platform::VirtualClock {
 public:
  // The host is borrowed, not owned, and must outlive the clock.
  explicit WitnessClock(TestHost* host) : host_(host) {}
  // StoreConfigurationBlock restores the screen right after its wait, so the window can only be
  // observed from inside this call. The screen is read before the base class handles the delay.
  void Delay(uint32_t ms) override {
    waits.push_back(ms);
    // One row above the window, its three rows, and the shadow row below; the message in row 11
    // therefore lands at rows[2].
    for (int row = 9; row <= 13; ++row) rows.push_back(host_->Row(row));
    window_attribute = host_->Attr(11, 30);
    shadow_attribute = host_->Attr(13, 30);
    VirtualClock::Delay(ms);
  }
  std::vector<uint32_t> waits;
  std::vector<std::string> rows;  // rows 9-13
  uint8_t window_attribute = 0, shadow_attribute = 0;

 private:
  TestHost* host_;
};

// Puts the witness clock and a recognisable screen in place, so that Store can check the message
// and the restored screen in one run.
class StoreBlockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetClock(&clock);
    TheConfigurationBlock = ShippedConfigurationBlock("/new/data/");
    // A screen to come back to, with a cursor inside a sub-window.
    platform::Screen& screen = platform::TheScreen();
    // The 'x' cells in 0x4E differ from both window and shadow, so a cell that is not restored
    // shows up in the comparison with before.
    for (int row = 9; row <= 13; ++row) screen.FastFill(80, 'x', row, 1, 0x4E);
    screen.Window(5, 5, 60, 20);
    screen.GotoXY(7, 3);
    before = screen.cells();
  }
  void TearDown() override {
    // The clock is a member of the fixture and dies after TearDown, so the global pointer to it is
    // withdrawn here. The configuration block is global too, and is reset for later tests.
    platform::SetClock(nullptr);
    TheConfigurationBlock = ShippedConfigurationBlock("/QX7800/");
  }
  // Runs StoreConfigurationBlock in the directory; the message shown.
  std::string Store() {
    // The program opens the file by bare name, so the current directory has to be the temporary
    // one for the whole call.
    testing::InDirectory in(dir.path());
    StoreConfigurationBlock();
    EXPECT_EQ(clock.waits, std::vector<uint32_t>{2500});
    EXPECT_EQ(platform::TheScreen().cells(), before) << "screen put back";
    EXPECT_EQ(platform::TheScreen().WhereX(), 7);
    EXPECT_EQ(platform::TheScreen().WhereY(), 3);
    EXPECT_EQ(platform::TheScreen().CurrentWindow(), (platform::TextWindow{5, 5, 60, 20}));
    // Index 24 is column 25: the frame stands in column 23 and a blank in 24, and the messages are
    // 32 characters long. The size check keeps rows[2] from being read when no wait, or more than
    // one, took place.
    return clock.rows.size() == 5 ? clock.rows[2].substr(24, 32) : "";
  }

  TempDir dir;
  TestHost host;
  // Declared after host, whose address it takes, and so destroyed before it.
  WitnessClock clock{&host};
  platform::ScreenCells before;
};

TEST_F(StoreBlockTest, WritesTheBlockWhereItsIdentificationLies) {
  std::string module(9000, '.');
  // Past the first 4096 bytes, the size WriteBlock gives for the search buffer.
  const size_t at = 5000;
  module.replace(at, 7, "\x06QX7800");
  WriteFileBytes(dir.File("QX7800.EXE"), module);
  EXPECT_EQ(Store(), "Configuration Data Stored.......");
  // The window: columns 23-58, rows 10-12, black on green, with a shadow.
  EXPECT_EQ(static_cast<uint8_t>(clock.rows[1][22]), 0xD5);
  // The cast matters where char is signed, since 0xBE would then compare as a negative number.
  EXPECT_EQ(static_cast<uint8_t>(clock.rows[3][57]), 0xBE);
  EXPECT_EQ(clock.window_attribute, 0x20);
  EXPECT_EQ(clock.shadow_attribute, 0x07);

  const std::string after = ReadFileBytes(dir.File("QX7800.EXE"));
  ASSERT_EQ(after.size(), module.size());
  EXPECT_EQ(after.substr(0, at), module.substr(0, at));
  // Exactly 156 bytes may differ from the old file; the checks around this one hold the size and
  // the bytes on either side unchanged.
  EXPECT_EQ(after.substr(at, 156),
            std::string(reinterpret_cast<const char*>(&TheConfigurationBlock), 156));
  EXPECT_EQ(after.substr(at + 156), module.substr(at + 156));
}

TEST_F(StoreBlockTest, FileWithoutTheBlock) {
  WriteFileBytes(dir.File("QX7800.EXE"), std::string(5000, '.'));
  EXPECT_EQ(Store(), "Unable to locate module data....");
  EXPECT_EQ(ReadFileBytes(dir.File("QX7800.EXE")), std::string(5000, '.'));
}

TEST_F(StoreBlockTest, WriteError) {
  std::string module(9000, '.');
  module.replace(5000, 7, "\x06QX7800");
  WriteFileBytes(dir.File("QX7800.EXE"), module);
  platform::testing::FaultyFiles faulty(platform::Files());
  platform::SetFiles(&faulty);
  // The identification is present and found, so the first write is what fails and selects the
  // storing error.
  faulty.FailNth(platform::testing::FileCall::kWrite, 1, platform::kDosGeneralFailure);
  EXPECT_EQ(Store(), "Error storing module data.......");
  // faulty is a local object, so the global pointer must be reset before it goes out of scope.
  platform::SetFiles(nullptr);
}

// The directory is left empty, so opening fails and WriteBlock returns before any search.
TEST_F(StoreBlockTest, MissingExecutable) {
  EXPECT_EQ(Store(), "Unable to modify QX7800 exe file");
}

TEST_F(StoreBlockTest, ReadOnlyExecutable) {
  // The identification is in the file, so the message can only come from the refused open, not
  // from a failed search.
  const std::string module = "...\x06QX7800...";
  WriteFileBytes(dir.File("QX7800.EXE"), module);
  std::filesystem::permissions(dir.File("QX7800.EXE"), std::filesystem::perms(0444));
  EXPECT_EQ(Store(), "Unable to modify QX7800 exe file");
  EXPECT_EQ(ReadFileBytes(dir.File("QX7800.EXE")), module);
}

}  // namespace
}  // namespace mail
