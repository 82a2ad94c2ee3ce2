// Tests of the mail program's start and end: headless runs of MailMain and
// runs of the built program in prepared installations.
#include "mail/startup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "mail/configuration.h"
#include "mail/installation_testing.h"
#include "mail/mail_state.h"
#include "mail/mail_testing.h"
#include "platform/heap.h"
#include "platform/program_internal.h"
#include "platform/testing/test_host.h"
#include "store/store.h"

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
    ResetStoreForTests();
    ResetMailState();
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
    platform::TheScreen().SetDisplay(&host.display);
    ResetStoreForTests();
    ResetMailState();
    TheConfigurationBlock = ShippedConfigurationBlock("/QX7800/");
    ResetConfiguration();
  }
  bool MailFilesExist() const {
    for (const char* name : {"QX7800.DAT", "QX7800.IDX", "QX7800U.DAT", "QX7800U.IDX"}) {
      if (!std::filesystem::exists(dir.File(name))) return false;
    }
    return true;
  }
  void ExpectStartScreen() {
    platform::Screen& screen = platform::TheScreen();
    EXPECT_EQ(screen.cells(), before);
    EXPECT_EQ(screen.CurrentWindow(), (platform::TextWindow{2, 2, 79, 24}));
    EXPECT_EQ(screen.TextAttr(), 0x70);
    EXPECT_EQ(screen.WhereX(), 12);
    EXPECT_EQ(screen.WhereY(), 9);
  }

  // The screen as the last key wait showed it (a window the key removed).
  const testing::FrameRecorder::Frame& LastFrame() const { return recorder.frames.back(); }

  TempDir dir;
  TestHost host;
  testing::FrameRecorder recorder{&host.clock};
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
  host.keys.Key(27);  // Esc in the first user dialog
  EXPECT_EQ(host.RunToEnd([] { MailMain(); }), std::nullopt);
  EXPECT_EQ(host.sound.Bells(), 0);
  EXPECT_EQ(TheConfiguration().SiteCode, "42");
}

TEST_F(MailMainTest, FirstStartCreatesTheMailFilesAndEscInTheUserDialogEndsNormally) {
  host.keys.Key(27);
  EXPECT_EQ(host.RunToEnd([] { MailMain(); }), std::nullopt);
  EXPECT_TRUE(host.keys.empty());
  ExpectStartScreen();
  EXPECT_EQ(TheConfiguration().SiteCode, "42");
  EXPECT_EQ(host.sound.Bells(), 0);
  EXPECT_TRUE(MailFilesExist());
  // Both file blocks were closed and the store ended.
  EXPECT_TRUE(TheMailState().MessageFile.IsNil());
  EXPECT_TRUE(TheMailState().UserFile.IsNil());
  ExitStore();
  EXPECT_FALSE(StoreOk()) << "the store was ended";
}

TEST_F(MailMainTest, TheMailFilesAreNotForOthers) {
  const platform::testing::NoUmask no_umask;
  host.keys.Key(27);
  ASSERT_EQ(host.RunToEnd([] { RunMailProgram(); }), std::nullopt);
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    if (entry.path().filename() == "QX7800.CFG") continue;  // the test's own
    ++files;
    EXPECT_EQ(platform::testing::Permissions(entry.path().string()), 0660u) << entry.path();
  }
  EXPECT_GE(files, 4) << "data and index files of both file blocks";
}

TEST_F(MailMainTest, RefusedRebuildOfTheMessageFileGoesOnWithItClosed) {
  host.keys.Key(27);
  ASSERT_EQ(host.RunToEnd([] { RunMailProgram(); }), std::nullopt);
  std::filesystem::remove(dir.File("QX7800.IDX"));
  ResetStoreForTests();
  // N at the rebuild question; the program goes on to the first user
  // dialog instead of ending for want of the variable-record buffer.
  host.keys.Key('N').Key(27);
  platform::TheScreen().SetDisplay(&recorder);
  EXPECT_EQ(host.RunToEnd([] { RunMailProgram(); }), std::nullopt);
  EXPECT_TRUE(host.keys.empty());
  EXPECT_TRUE(recorder.Find("[ Mail Box User ]", 12, 32) != nullptr);
  EXPECT_FALSE(std::filesystem::exists(dir.File("QX7800.IDX")));
}

// After a rebuild at start the menu opens on the screen it has after a
// start without one: the title whole, no question and no progress lines.
TEST_F(MailMainTest, TheMenuOpensOnACleanScreenAfterARebuildAtStart) {
  platform::TheScreen().SetDisplay(&recorder);
  auto menu_frame = [&] {
    for (auto frame = recorder.frames.rbegin(); frame != recorder.frames.rend(); ++frame) {
      if (frame->Text(6, 1, 80).find("[ MENU OPTIONS ]") != std::string::npos) return *frame;
    }
    ADD_FAILURE() << "the menu was never shown";
    return testing::FrameRecorder::Frame{};
  };
  host.keys.Text("jones\r\rN\r").Key(27);  // the first user, then Esc
  ASSERT_EQ(host.RunToEnd([] { RunMailProgram(); }), std::nullopt);
  ResetStoreForTests();
  host.keys.Key(27);
  ASSERT_EQ(host.RunToEnd([] { RunMailProgram(); }), std::nullopt);
  ASSERT_TRUE(host.keys.empty());
  const platform::ScreenCells clean = menu_frame().cells;

  for (const char* index : {"QX7800U.IDX", "QX7800.IDX"}) {
    SCOPED_TRACE(index);
    std::filesystem::remove(dir.File(index));
    ResetStoreForTests();
    recorder.frames.clear();
    host.keys.Key('Y').Key(27);
    ASSERT_EQ(host.RunToEnd([] { RunMailProgram(); }), std::nullopt);
    EXPECT_TRUE(host.keys.empty());
    const bool asked = std::any_of(recorder.frames.begin(), recorder.frames.end(), [](auto& f) {
      return f.Text(2, 1, 80).find("Corrupt!") != std::string::npos;
    });
    ASSERT_TRUE(asked) << "the rebuild question came";
    EXPECT_TRUE(menu_frame().cells == clean);
  }
}

TEST_F(MailMainTest, NetworkTypeFromTheFirstCharacterOfItsLine) {
  // Types that start without a NetWare shell; a station number for type 2.
  host.environment.variables["WORKSTATION"] = "7";
  const std::pair<std::string, int> cases[] = {
      {"0", 0}, {"2", 2}, {"3XYZ", 3}, {"", 3}, {"5", 3}, {"X", 3}, {" 0", 3}};
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    const std::string lines[5] = {"", dir.path(), "", text, "01"};
    testing::WriteConfigurationLines(dir.File("QX7800.CFG"), lines);
    TheConfigurationBlock.NetworkType = 3;  // as if the block held 3
    host.keys.Clear();
    // Esc leaves the first user dialog, or, where the network cannot be
    // used, ends the program from the system error window.
    host.keys.Key(27);
    const std::optional<int> end = host.RunToEnd([] { RunMailProgram(); });
    EXPECT_TRUE(end == std::nullopt || end == 0);
    EXPECT_EQ(TheConfigurationBlock.NetworkType, expected);
    ResetStoreForTests();
  }
}

TEST_F(MailMainTest, StoreStartRetriesWithLessMemoryKeptFreeThenGivesUp) {
  // 60000 bytes free: keeping 48000, 43000 free leaves too little for the
  // eight page buffers; 38000 is enough.
  platform::TheHeap().Reset(60000);
  host.keys.Key(27);
  EXPECT_EQ(host.RunToEnd([] { RunMailProgram(); }), std::nullopt);
  EXPECT_TRUE(MailFilesExist());
  std::filesystem::remove_all(dir.File("QX7800.DAT"));
  std::filesystem::remove_all(dir.File("QX7800U.DAT"));

  // 20000 bytes never hold eight buffers: the window names the store's
  // error, and after a key the program ends with exit code 0.
  ResetStoreForTests();
  platform::TheHeap().Reset(20000);
  host.keys.Key(' ');
  platform::TheScreen().SetDisplay(&recorder);
  EXPECT_EQ(host.RunToEnd([] { RunMailProgram(); }), 0);
  ASSERT_FALSE(recorder.frames.empty());
  EXPECT_EQ(LastFrame().Text(7, 16, 30),
            (StoreErrorText(kPageBufferTooSmall) + "/10000").substr(0, 30));
  EXPECT_EQ(LastFrame().Text(10, 13, 7), std::string(7, ' ')) << "no file name";
  EXPECT_FALSE(std::filesystem::exists(dir.File("QX7800.DAT")));
}

// A network type without a station number of 1 to 50 shows the system
// error window; the last words say what the type needs.
TEST_F(MailMainTest, NetworkThatCannotStartShowsTheWindowThenWhatToSet) {
  const std::string type2 = "WORKSTATION must be set to a number from 1 to 50 for network type 2.";
  const struct Case {
    const char* type;
    const char* workstation;  // nullptr: not set
    const char* host_name;
    std::string words;
  } cases[] = {
      {"2", nullptr, "station1", type2},
      {"2", "51", "station1", type2},
      {"2", "0", "station1", type2},
      {"3", "7", "office", "For network type 3 the host name must end in a number from 1 to "
                           "50; this host is named \"office\"."},
      {"3", nullptr, "desk51", "For network type 3 the host name must end in a number from 1 "
                               "to 50; this host is named \"desk51\"."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.host_name);
    const std::string lines[5] = {"", dir.path(), "", c.type, "01"};
    testing::WriteConfigurationLines(dir.File("QX7800.CFG"), lines);
    host.environment.variables.erase("WORKSTATION");
    if (c.workstation != nullptr) host.environment.variables["WORKSTATION"] = c.workstation;
    host.environment.host_name = c.host_name;
    platform::ResetProgramState();
    ResetStoreForTests();
    recorder.frames.clear();
    host.keys.Clear();
    host.keys.Key(' ');
    platform::TheScreen().SetDisplay(&recorder);
    EXPECT_EQ(host.RunToEnd([] { RunMailProgram(); }), 0);
    ASSERT_FALSE(recorder.frames.empty());
    EXPECT_NE(LastFrame().Text(7, 1, 80).find("/10310"), std::string::npos);
    EXPECT_EQ(platform::LastWords(), std::vector<std::string>{c.words});
    EXPECT_FALSE(std::filesystem::exists(dir.File("QX7800.DAT")));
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
