// Tests of the setup screens: layout and colours, the network-type cycling,
// the data directory field and its refusals, the site code, the confirmation.
#include "setup/setup_screens.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "platform/testing/test_host.h"
#include "support/key_input.h"

namespace setup {
namespace {

namespace fs = std::filesystem;
using platform::ScreenCells;
using platform::testing::TempDir;

// Runs each setup screen on a simulated host and compares what it drew and what it returned. Keys
// are queued before the call, because the screen functions return only once they have been
// answered. ScreenShots takes the place of the host's keyboard and clock and copies the screen at
// each key wait and each delay, so passing states such as a name or an error message can be
// checked after the call has returned. Rows and columns count from 1.
constexpr uint8_t kCtrlY = 25;

// The screen as it stood at each wait for a key (once per key, extended
// keys included), and at each delay.
class ScreenShots : public platform::Keyboard, public platform::VirtualClock {
 public:
  // Must be created after the host and destroyed before it, because it stands in for the host's
  // keyboard and clock and hands them back at the end.
  explicit ScreenShots(platform::testing::TestHost& host) : host_(host) {
    platform::SetKeyboard(this);
    platform::SetClock(this);
  }
  ~ScreenShots() override {
    platform::SetKeyboard(&host_.keys);
    platform::SetClock(&host_.clock);
  }
  bool KeyPressed() override { return host_.keys.KeyPressed(); }
  uint8_t ReadKey() override {
    // Copied before the key is taken, so the picture shows what the user was looking at when
    // pressing it.
    if (!second_byte_) at_keys.push_back(platform::TheScreen().cells());
    const uint8_t key = host_.keys.ReadKey();
    // An extended key arrives as 0 followed by a scan code. The 0 sets the flag, so the scan code
    // is read without a second picture, and that read drops the flag again.
    second_byte_ = !second_byte_ && key == 0;
    return key;
  }
  // Records the delay and returns at once, so the 2.3 s of an error message cost no time.
  void Delay(uint32_t ms) override {
    at_delays.push_back(platform::TheScreen().cells());
    delayed_ms += ms;
  }

  static std::string Text(const ScreenCells& cells, int row, int column, int length) {
    std::string text;
    for (int i = 0; i < length; ++i) {
      // Turns the position into an index into the flat cell array: row 5, column 24 on 80 columns
      // is 4 * 80 + 23 = 343. A cell holding 0 is read as a blank.
      const uint8_t c = cells[(row - 1) * platform::kScreenColumns + column - 1 + i].character;
      text.push_back(static_cast<char>(c == 0 ? ' ' : c));
    }
    return text;
  }
  static uint8_t Attr(const ScreenCells& cells, int row, int column) {
    return cells[(row - 1) * platform::kScreenColumns + column - 1].attribute;
  }

  // The first picture shows the screen before any key had an effect, the last one the state in
  // which the final key was pressed.
  std::vector<ScreenCells> at_keys;
  std::vector<ScreenCells> at_delays;
  // The sum over all delays, so an extra one would show here as well.
  uint64_t delayed_ms = 0;

 private:
  platform::testing::TestHost& host_;
  // True between the two bytes of an extended key.
  bool second_byte_ = false;
};

// The station is not logged in to NetWare: the shell leaves the reply cleared.
void NoNetWare(platform::testing::TestHost& host) {
  host.shell.Always({.function = 0xE3, .request = {}, .reply = {}, .registers_out = {}});
}

// Checks cell by cell and goes on after a mismatch, so a failure lists each wrong position.
void ExpectAttr(const ScreenCells& cells, int row, int column, int length, uint8_t attr) {
  for (int i = 0; i < length; ++i) {
    EXPECT_EQ(ScreenShots::Attr(cells, row, column + i), attr)
        << "row " << row << " column " << column + i;
  }
}

// Lets a name be compared together with the blanks after it, so remains of a longer name are
// noticed. From column 24 to the right edge there are 57 cells.
std::string Padded(std::string text, size_t width) {
  text.resize(width, ' ');
  return text;
}

TEST(NetworkTypeScreenTest, LayoutAndColours) {
  platform::testing::TestHost host;
  NoNetWare(host);
  // The terminal number on row 22 comes from this variable.
  host.environment.variables["WORKSTATION"] = "42";
  ScreenShots shots(host);
  host.keys.Key(13);
  PString<4> type("1");
  ChooseNetworkType(type);
  EXPECT_EQ(type, "1");

  ASSERT_EQ(shots.at_keys.size(), 1u);
  const ScreenCells& screen = shots.at_keys[0];
  const std::string banner =
      " * * *  Electronic Mail 7800 - OPERATING SYSTEM CONFIGURATION  * * *";
  // The banner is 68 characters long, so it starts at column 41 - 34 = 7 and leaves six blank
  // columns on either side.
  const int banner_column = 41 - static_cast<int>(banner.size()) / 2;
  EXPECT_EQ(ScreenShots::Text(screen, 1, banner_column, banner.size()), banner);
  EXPECT_EQ(ScreenShots::Attr(screen, 1, 1), 0x70);
  EXPECT_EQ(ScreenShots::Attr(screen, 1, banner_column), 0x71);

  EXPECT_EQ(ScreenShots::Text(screen, 5, 3, 20), "Current Network Type");
  ExpectAttr(screen, 5, 3, 20, 0x02);
  EXPECT_EQ(ScreenShots::Text(screen, 5, 24, 57), Padded("Novell Netware", 57));
  ExpectAttr(screen, 5, 24, 57, 0x1F);
  EXPECT_EQ(ScreenShots::Text(screen, 8, 3, 16), "\x18\x19  Scan Choices");
  ExpectAttr(screen, 8, 3, 16, 0x17);
  EXPECT_EQ(ScreenShots::Text(screen, 22, 5, 12), "Terminal #42");
  ExpectAttr(screen, 22, 5, 12, 0x17);
  EXPECT_EQ(ScreenShots::Text(screen, 15, 1, 80), std::string(80, ' '));
  // The upper four bits of an attribute hold the background colour.
  EXPECT_EQ(ScreenShots::Attr(screen, 15, 40) >> 4, 1);  // blue background

  // Afterwards the hint row is cleared.
  EXPECT_EQ(host.Text(8, 3, 78), std::string(78, ' '));
}

TEST(NetworkTypeScreenTest, CyclingTable) {
  struct Case {
    const char* start;
    std::vector<uint8_t> scans;  // extended keys before Enter (0: the letter x)
    std::vector<std::string> shown;  // the name at each key wait
    const char* result;
  };
  const uint8_t up = platform::kScanUp, down = platform::kScanDown;
  // Covers wrapping at both ends, text that is no number, numbers outside the list, which show no
  // name until the first arrow key, and keys that change nothing.
  const Case cases[] = {
      {"1", {up, down, down, down},
       {"Novell Netware", "MsNet", "Novell Netware", "Single User", "CBIS Net"}, "4"},
      {"4", {up}, {"CBIS Net", "Single User"}, "0"},
      {"abc", {}, {"Single User"}, "0"},
      {"", {}, {"Single User"}, "0"},
      {"7", {}, {""}, "7"},
      {"7", {up}, {"", "Single User"}, "0"},
      {"7", {down}, {"", "Single User"}, "0"},
      {"-2", {up}, {"", "CBIS Net"}, "4"},
      {"-2", {down}, {"", "CBIS Net"}, "4"},
      {"2", {0, platform::kScanLeft}, {"MsNet", "MsNet", "MsNet"}, "2"},
      {"3", {}, {"MsNet-MachineName"}, "3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("start ") + c.start);
    // A fresh host for each case keeps left-over keys and bell counts from reaching the next one.
    platform::testing::TestHost host;
    NoNetWare(host);
    ScreenShots shots(host);
    for (uint8_t scan : c.scans) {
      if (scan == 0) {
        host.keys.Key('x');
      } else {
        host.keys.Extended(scan);
      }
    }
    host.keys.Key(13);
    PString<4> type(c.start);
    ChooseNetworkType(type);
    EXPECT_EQ(type, c.result);
    // One picture per queued key plus one for the final Enter. A wrong count stops the test,
    // because the loop below uses the same index for both lists.
    ASSERT_EQ(shots.at_keys.size(), c.shown.size());
    for (size_t i = 0; i < c.shown.size(); ++i) {
      EXPECT_EQ(ScreenShots::Text(shots.at_keys[i], 5, 24, 57), Padded(c.shown[i], 57))
          << "at key " << i;
    }
    EXPECT_EQ(host.sound.Bells(), 0);  // other keys are ignored silently
  }
}

TEST(NetworkTypeScreenTest, EscKeepsTheTypeShown) {
  platform::testing::TestHost host;
  NoNetWare(host);
  // Up moves from 0 to 1, and Esc then stores what is shown instead of bringing back the start
  // value.
  host.keys.Extended(platform::kScanUp).Key(27);
  PString<4> type("0");
  ChooseNetworkType(type);
  EXPECT_EQ(type, "1");
}

class DataDirectoryTest : public ::testing::Test {
 protected:
  // Relative names typed in these tests are resolved against this directory.
  DataDirectoryTest() { host.environment.current_directory = dir.path(); }
  // Empties the field, types text and ends with exit.
  void Type(const std::string& text, uint8_t exit = 13) {
    // Ctrl-Y is needed because the field opens holding the current value, and typing alone would
    // not replace it.
    host.keys.Key(kCtrlY).Text(text).Key(exit);
  }

  platform::testing::TestHost host;
  TempDir dir;
};

TEST_F(DataDirectoryTest, LayoutAndLettersKeptAsTyped) {
  fs::create_directory(dir.File("mail data"));
  ScreenShots shots(host);
  const std::string typed = dir.File("mail data");
  Type(typed);
  PString<64> directory(dir.path());
  AskDataDirectory(directory);
  EXPECT_EQ(directory, typed + "/");

  // Taken before Ctrl-Y was read, so the field still holds the starting directory.
  const ScreenCells& screen = shots.at_keys[0];
  const std::string banner = " * * *  QX7800 FILE DIRECTORY  * * *";
  EXPECT_EQ(ScreenShots::Text(screen, 1, 41 - banner.size() / 2, banner.size()), banner);
  EXPECT_EQ(ScreenShots::Text(screen, 8, 3, 28), "QX7800 File Directory.......");
  ExpectAttr(screen, 8, 3, 28, 0x02);
  // The field: the value, then fill characters up to 64 cells, in 0Fh.
  const std::string shown = ScreenShots::Text(screen, 9, 3, 64);
  EXPECT_EQ(shown, dir.path() + std::string(64 - dir.path().size(), '\xFE'));
  ExpectAttr(screen, 9, 3, 64, 0x0F);
  EXPECT_EQ(host.sound.Bells(), 0);
}

TEST_F(DataDirectoryTest, SeparatorAddedOnceEmptyIsRootEscLikeEnter) {
  fs::create_directory(dir.File("data"));
  struct Case {
    std::string typed;
    uint8_t exit;
    std::string stored;
  };
  // The last case goes up and back down by name: for "/tmp/x/", parent_path() gives "/tmp/x",
  // filename() gives "x", and "../x/data" is typed.
  const Case cases[] = {
      {dir.File("data"), 13, dir.File("data") + "/"},
      {dir.File("data") + "/", 13, dir.File("data") + "/"},
      {dir.File("data"), 27, dir.File("data") + "/"},
      {"", 13, "/"},
      // Relative to the current directory, stored whole.
      {"data", 13, dir.File("data") + "/"},
      {"./data/", 13, dir.File("data") + "/"},
      {"../" + fs::path(dir.path()).parent_path().filename().string() + "/data", 13,
       dir.File("data") + "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Type(c.typed, c.exit);
    PString<64> directory(dir.path());
    AskDataDirectory(directory);
    EXPECT_EQ(directory, c.stored);
    // The validity check changes into the directory as a trial, and that change has to be undone.
    EXPECT_EQ(host.environment.current_directory + "/", dir.path());
  }
}

TEST(InvalidDirectoryTest, MessageBellsAndOldValue) {
  TempDir dir;
  fs::create_directory(dir.File("good"));
  fs::create_directory(dir.File("semi;colon"));
  platform::testing::WriteFileBytes(dir.File("plain"), "not a directory");
  // A directory that exists, yet with its separator exceeds 64 characters.
  std::string long_name = dir.path();
  // Filled to exactly 64 characters, so the name fits the field and is refused only because the
  // separator makes it 65.
  long_name += std::string(64 - long_name.size(), 'L');
  fs::create_directory(long_name);
  // Short as typed, too long once made absolute.
  const std::string relative(60 - dir.path().size() / 2, 'R');
  fs::create_directory(dir.File(relative));

  // Five reasons for refusal: missing, holding a semicolon, a plain file, and two kinds of excess
  // length.
  for (const std::string& bad : {dir.File("missing"), dir.File("semi;colon"),
                                 dir.File("plain"), long_name, relative}) {
    SCOPED_TRACE(bad);
    platform::testing::TestHost fresh;
    fresh.environment.current_directory = dir.path();
    ScreenShots shots(fresh);
    fresh.keys.Key(kCtrlY).Text(bad).Key(13);
    // The second try keeps the restored old value.
    fresh.keys.Key(13);
    PString<64> directory(dir.File("good/"));
    AskDataDirectory(directory);
    EXPECT_EQ(directory, dir.File("good/"));

    // A single delay means that the second try was accepted. Without one the test stops here,
    // since the first picture is read next.
    ASSERT_EQ(shots.at_delays.size(), 1u);
    EXPECT_EQ(shots.delayed_ms, 2300u);
    const ScreenCells& error = shots.at_delays[0];
    EXPECT_EQ(ScreenShots::Text(error, 8, 3, 28), "Invalid Drive/Directory.....");
    ExpectAttr(error, 8, 3, 28, 0x4E);
    EXPECT_EQ(fresh.sound.Bells(), 2);
    // Asked again: label back in green, the old value in the field.
    const ScreenCells& again = shots.at_keys.back();
    EXPECT_EQ(ScreenShots::Text(again, 8, 3, 28), "QX7800 File Directory.......");
    ExpectAttr(again, 8, 3, 28, 0x02);
    const std::string good = dir.File("good/");
    EXPECT_EQ(ScreenShots::Text(again, 9, 3, good.size()), good);
  }
}

TEST(SiteCodeScreenTest, LayoutAndUpperCase) {
  platform::testing::TestHost host;
  ScreenShots shots(host);
  // Typed in lower case, so the upper-casing of the field is seen in the result.
  host.keys.Key(kCtrlY).Text("a1").Key(13);
  PString<2> site("00");
  AskSiteCode(site);
  EXPECT_EQ(site, "A1");

  const ScreenCells& screen = shots.at_keys[0];
  const std::string banner = " * * *  LOCAL SITE CODE  * * *";
  EXPECT_EQ(ScreenShots::Text(screen, 1, 41 - banner.size() / 2, banner.size()), banner);
  EXPECT_EQ(ScreenShots::Text(screen, 13, 3, 22), "Local Site Code.......");
  ExpectAttr(screen, 13, 3, 22, 0x02);
  // The first picture precedes Ctrl-Y, so the old code is still in the field.
  EXPECT_EQ(ScreenShots::Text(screen, 13, 25, 2), "00");
  ExpectAttr(screen, 13, 25, 2, 0x0F);
}

TEST(ConfirmationTest, AnswersAndPromptLeftStanding) {
  struct Case {
    std::string keys;
    bool confirmed;
    int bells;
  };
  // Lower case is accepted like upper case. In "q7n" the first two keys are refused with one bell
  // each, and n then declines.
  const Case cases[] = {{"Y", true, 0},  {"y", true, 0},   {"\r", true, 0},
                        {"N", false, 0}, {"\x1b", false, 0}, {"q7n", false, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    platform::testing::TestHost host;
    host.keys.Text(c.keys);
    EXPECT_EQ(ConfirmSetup(), c.confirmed);
    EXPECT_EQ(host.sound.Bells(), c.bells);
    // The prompt is 30 characters long and takes columns 3 to 32, whose two ends are checked for
    // colour below. It must still stand after the answer.
    EXPECT_EQ(host.Text(17, 3, 30), "Is Info Correct  [Y/N]  (Y)  ?");
    EXPECT_EQ(host.Attr(17, 3), 0x70);
    EXPECT_EQ(host.Attr(17, 32), 0x70);
  }
}

}  // namespace
}  // namespace setup
