// Tests of the mail program's start and end: headless runs of MailMain and
// runs of the built program in prepared installations.
#include "mail/startup.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "mail/configuration.h"
#include "mail/installation_testing.h"
#include "platform/testing/test_host.h"

namespace mail {
namespace {

using platform::testing::ReadFileBytes;
using platform::testing::TempDir;
using platform::testing::TestHost;

class MailMainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TheConfigurationBlock = ShippedConfigurationBlock(dir.path());
    ResetConfiguration();
    testing::WriteConfiguration(dir.path(), dir.path());
    // A start screen and cursor to come back to.
    platform::Screen& screen = platform::TheScreen();
    screen.FastWrite("shown before the start", 7, 3, 0x1E);
    screen.Window(2, 2, 79, 24);
    screen.SetTextAttr(0x70);
    screen.GotoXY(12, 9);
    before = screen.cells();
  }
  void TearDown() override {
    TheConfigurationBlock = ShippedConfigurationBlock("/QX7800/");
    ResetConfiguration();
  }
  void ExpectStartScreen() {
    platform::Screen& screen = platform::TheScreen();
    EXPECT_EQ(screen.cells(), before);
    EXPECT_EQ(screen.CurrentWindow(), (platform::TextWindow{2, 2, 79, 24}));
    EXPECT_EQ(screen.TextAttr(), 0x70);
    EXPECT_EQ(screen.WhereX(), 12);
    EXPECT_EQ(screen.WhereY(), 9);
  }

  TempDir dir;
  TestHost host;
  platform::ScreenCells before;
};

TEST_F(MailMainTest, ScreensThatAreNotAnEightyColumnTextModeOnlyRingTwice) {
  struct Case {
    int columns, rows, mode;
  } cases[] = {{79, 25, 3}, {80, 24, 3}, {40, 25, 1}, {80, 25, 4}, {132, 50, 13}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows));
    host.display.columns = c.columns;
    host.display.rows = c.rows;
    host.display.video_mode = c.mode;
    host.sound.events.clear();
    EXPECT_EQ(host.RunToEnd([] { MailMain(); }), std::nullopt);
    EXPECT_EQ(host.sound.Bells(), 2);
    EXPECT_EQ(platform::TheScreen().cells(), before);
    EXPECT_TRUE(TheConfiguration().SiteCode.empty()) << "no file was read";
  }
}

TEST_F(MailMainTest, WiderAndTallerTerminalsAndMonochromeRun) {
  host.display.columns = 132;
  host.display.rows = 43;
  host.display.video_mode = 7;
  EXPECT_EQ(host.RunToEnd([] { MailMain(); }), std::nullopt);
  EXPECT_EQ(host.sound.Bells(), 0);
  EXPECT_EQ(TheConfiguration().SiteCode, "42");
}

TEST_F(MailMainTest, NormalEndPutsBackScreenWindowAttributeAndCursor) {
  EXPECT_EQ(host.RunToEnd([] { MailMain(); }), std::nullopt);
  ExpectStartScreen();
  EXPECT_EQ(TheConfiguration().SiteCode, "42");
  EXPECT_EQ(host.sound.Bells(), 0);
}

TEST_F(MailMainTest, NetworkTypeFromTheFirstCharacterOfItsLine) {
  const std::pair<std::string, int> cases[] = {
      {"0", 0}, {"1", 1}, {"4", 4}, {"3XYZ", 3}, {"", 2}, {"5", 2}, {"X", 2}, {" 1", 2}};
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    const std::string lines[5] = {"", dir.path(), "", text, "01"};
    testing::WriteConfigurationLines(dir.File("QX7800.CFG"), lines);
    TheConfigurationBlock.NetworkType = 2;  // as if the block held 2
    EXPECT_EQ(host.RunToEnd([] { RunMailProgram(); }), std::nullopt);
    EXPECT_EQ(TheConfigurationBlock.NetworkType, expected);
  }
}

TEST_F(MailMainTest, MissingConfigurationEndsWithCodeOne) {
  std::filesystem::remove(dir.File("QX7800.CFG"));
  EXPECT_EQ(host.RunToEnd([] { MailMain(); }), 1);
}

// Runs of the built program, without a terminal.
class BuiltProgramTest : public ::testing::Test {
 protected:
  TempDir dir;
};

TEST_F(BuiltProgramTest, MissingConfigurationFile) {
  const std::string program = testing::PreparedProgram(dir.path(), dir.path());
  const testing::RunResult run = testing::RunProgram(dir.path(), program);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.output, "Consult Ferrovane, QX7800  File Missing!\n");
}

TEST_F(BuiltProgramTest, AnotherDataDirectoryRewritesTheBlockOnce) {
  TempDir data;
  const std::string program = testing::PreparedProgram(dir.path(), dir.path());
  testing::WriteConfiguration(dir.path(), data.path());   // found first
  testing::WriteConfiguration(data.path(), data.path());  // found next time
  const auto permissions = std::filesystem::status(program).permissions();

  testing::RunResult run = testing::RunProgram(dir.path(), program);
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(run.output, "");
  EXPECT_GE(run.elapsed.count(), 2500) << "the message stays 2.5 s";
  EXPECT_EQ(testing::BlockDataDirectory(program), data.path());
  EXPECT_EQ(std::filesystem::status(program).permissions(), permissions);

  // The next start finds the new directory's file naming itself: the
  // executable is not touched again.
  const std::string bytes = ReadFileBytes(program);
  const auto written = std::filesystem::last_write_time(program);
  run = testing::RunProgram(dir.path(), program);
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_LT(run.elapsed.count(), 2500);
  EXPECT_EQ(ReadFileBytes(program), bytes);
  EXPECT_EQ(std::filesystem::last_write_time(program), written);
  // Nothing else was left beside it.
  int entries = 0;
  for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 2) << "QX7800.EXE and QX7800.CFG";
}

TEST_F(BuiltProgramTest, SameDataDirectoryNeverTouchesTheExecutable) {
  const std::string program = testing::PreparedProgram(dir.path(), dir.path());
  testing::WriteConfiguration(dir.path(), dir.path());
  const std::string bytes = ReadFileBytes(program);
  const auto written = std::filesystem::last_write_time(program);
  const testing::RunResult run = testing::RunProgram(dir.path(), program);
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_LT(run.elapsed.count(), 2500);
  EXPECT_EQ(ReadFileBytes(program), bytes);
  EXPECT_EQ(std::filesystem::last_write_time(program), written);
}

}  // namespace
}  // namespace mail
