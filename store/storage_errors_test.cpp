// The storage check's classes and the system error window line by line.
#include "store/storage_errors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "platform/program.h"
#include "platform/program_internal.h"
#include "platform/screen.h"
#include "platform/testing/test_host.h"
#include "store/store_state.h"

namespace {

using platform::TheScreen;
using platform::testing::TestHost;

// A test host with a chosen store status; the status is cleared again after.
class StorageErrorsTest : public ::testing::Test {
 protected:
  // The store state is program-wide and outlives the fixture, so a status or station left here
  // would reach the next test.
  ~StorageErrorsTest() override {
    TheStore().status = StoreStatus{};
    TheStore().station = 0;
  }
  // The ok flag is derived from the code and is true for kStoreOk alone; a normal outcome such as
  // 9903 therefore has it false, and files_ok must go by the class.
  void SetStatus(StoreCode code, uint16_t dos_error = 0, uint16_t dos_function = 0) {
    TheStore().status = StoreStatus{code == kStoreOk, code, dos_error, dos_function};
  }

  TestHost host;
};

// Keeps the screen as it stood at each key wait.
class ScreenAtKeyWait : public platform::Keyboard {
 public:
  // Takes the place of the host's keyboard until the destructor hands it back, so the host must
  // outlive this object.
  explicit ScreenAtKeyWait(TestHost& host) : host_(host) { platform::SetKeyboard(this); }
  ~ScreenAtKeyWait() override { platform::SetKeyboard(&host_.keys); }
  bool KeyPressed() override { return host_.keys.KeyPressed(); }
  // The cells are copied before the key is fetched, while the window is still up; once
  // ShowSystemError returns, the old screen is back and there is nothing left to examine.
  uint8_t ReadKey() override {
    screens.push_back(TheScreen().cells());
    return host_.keys.ReadKey();
  }
  // Rows and columns count from 1 on a screen 80 cells wide: row 7, column 16 is cell 6 * 80 + 15
  // = 495. A zero character reads as a blank, so expected texts can use spaces.
  std::string Text(size_t wait, int row, int column, int length) const {
    std::string text;
    for (int i = 0; i < length; ++i) {
      const uint8_t c = screens[wait][(row - 1) * 80 + column - 1 + i].character;
      text.push_back(static_cast<char>(c == 0 ? ' ' : c));
    }
    return text;
  }
  uint8_t Attr(size_t wait, int row, int column) const {
    return screens[wait][(row - 1) * 80 + column - 1].attribute;
  }
  // One entry for each ReadKey, so the size also tells how many times a key was waited for.
  std::vector<platform::ScreenCells> screens;

 private:
  TestHost& host_;
};

TEST_F(StorageErrorsTest, NormalOutcomesGoOnAtOnce) {
  for (StoreCode code : {StoreCode{0}, StoreCode{9900}, StoreCode{9903}, StoreCode{10200},
                         StoreCode{10230}, StoreCode{10299}, StoreCode{10410}}) {
    SetStatus(code);
    // Taken anew for each code; equal cells afterwards show that no window was left behind, and a
    // clock still at 0 that no wait ran.
    const platform::ScreenCells before = TheScreen().cells();
    EXPECT_TRUE(files_ok(FileBlock{})) << code;
    EXPECT_EQ(host.clock.Milliseconds(), 0u) << code;
    EXPECT_EQ(TheScreen().cells(), before) << code;
    EXPECT_EQ(StoreError(), code);
  }
}

TEST_F(StorageErrorsTest, TemporaryFailuresWaitAHundredMillisecondsSilently) {
  // The host's clock runs on through the loop, so the expected time grows by 100 with each code,
  // to 800 after the eighth.
  uint64_t expected_ms = 0;
  for (StoreCode code : {10110, 10305, 10330, 10332, 10335, 10355, 10397, 10399}) {
    SetStatus(code);
    const platform::ScreenCells before = TheScreen().cells();
    EXPECT_FALSE(files_ok(FileBlock{})) << code;
    expected_ms += 100;
    EXPECT_EQ(host.clock.Milliseconds(), expected_ms) << code;
    EXPECT_EQ(TheScreen().cells(), before) << code;
    EXPECT_EQ(StoreError(), code);
  }
  EXPECT_EQ(host.sound.events.size(), 0u);
}

TEST_F(StorageErrorsTest, ARetryWaitEndsTheProgramWhenAskedTo) {
  SetStatus(10397);
  // Set before the call, so the check right after the delay finds it and the program ends with
  // code 0 instead of returning false.
  platform::RequestEnd();
  EXPECT_EQ(host.RunToEnd([] { (void)files_ok(FileBlock{}); }), 0);
}

TEST_F(StorageErrorsTest, FailuresShowTheWindowKeepTheStatusAndRepeat) {
  ScreenAtKeyWait watch(host);
  SetStatus(10001, 5, 0x3D02);
  const platform::ScreenCells before = TheScreen().cells();
  // The key is queued beforehand because the window reads it inside the call. Any key but Esc
  // would do.
  host.keys.Key(' ');
  EXPECT_FALSE(files_ok(FileBlock{}));  // a nil handle has no name
  ASSERT_EQ(watch.screens.size(), 1u);
  const std::string error_line = StoreErrorText(10001) + "/10001";
  EXPECT_EQ(watch.Text(0, 7, 16, static_cast<int>(error_line.size())), error_line);
  // 55 cells from column 13 are the whole row inside the frame, so this also rules out a stray
  // part of a name.
  EXPECT_EQ(watch.Text(0, 10, 13, 55), std::string(55, ' '));  // no "Files [" line
  EXPECT_EQ(watch.Text(0, 11, 13, 45), "    Continued operation may not be possible..");
  EXPECT_EQ(StoreError(), 10001);
  // Together with the code this shows that looking up the name of the nil handle did not replace
  // the status.
  EXPECT_EQ(StoreDosError(), 5);
  EXPECT_EQ(TheScreen().cells(), before);
}

TEST_F(StorageErrorsTest, WindowLinesAtTheirPositionsAndColours) {
  ScreenAtKeyWait watch(host);
  host.environment.variables["WORKSTATION"] = "7";
  TheStore().station = 3;
  // 0x3D02 is 15618 in decimal, the form in which the window prints the DOS function.
  SetStatus(10140, 5, 0x3D02);
  // A window and colour of the caller's own, so that the last checks prove both are restored along
  // with the cells, and that the error window's positions don't depend on them.
  TheScreen().Window(2, 2, 79, 24);
  TheScreen().SetTextAttr(0x1E);
  const platform::ScreenCells before = TheScreen().cells();
  host.keys.Key('x');
  ShowSystemError("/QX7800/QX7800.DAT");

  ASSERT_EQ(watch.screens.size(), 1u);
  const std::string title = " TK9300 System Error ";
  // The title of 21 cells is centred in the 55 inside the frame: (55 - 21) / 2 = 17 cells to its
  // left, so it starts at column 12 + 17 + 1 = 30.
  EXPECT_EQ(watch.Text(0, 4, 12 + (55 - 21) / 2 + 1, 21), title);
  EXPECT_EQ(watch.Attr(0, 4, 12), 0x74);
  EXPECT_EQ(watch.Attr(0, 4, 30), 0x74);
  // Row 15 and column 69 lie just outside the frame, which ends at row 14 and column 68.
  EXPECT_EQ(watch.Attr(0, 15, 14), 0x07);  // shadow
  EXPECT_EQ(watch.Attr(0, 5, 69), 0x07);

  const struct {
    int row, column;
    std::string text;
    uint8_t attribute;
  } lines[] = {
      {5, 15, "Caution, the following error has occurred.....", 0x74},
      {7, 16, StoreErrorText(10140) + "/10140", 0x70},
      {8, 18, "Work Station #3      DOS Error    : 5", 0x70},
      {9, 18, "DOS Station  #7      DOS Function : 15618", 0x70},
      {10, 13, "Files [/QX7800/QX7800.DAT]", 0x74},
      {11, 13, "    Program termination may be recommended...", 0x71},
      {12, 13, "Press any key........", 0x70},
  };
  for (const auto& line : lines) {
    const int length = static_cast<int>(line.text.size());
    EXPECT_EQ(watch.Text(0, line.row, line.column, length), line.text) << line.row;
    // The first and last cells are both checked, so a colour that stops short of the line's end is
    // noticed.
    EXPECT_EQ(watch.Attr(0, line.row, line.column), line.attribute) << line.row;
    EXPECT_EQ(watch.Attr(0, line.row, line.column + length - 1), line.attribute) << line.row;
  }

  EXPECT_EQ(TheScreen().cells(), before);
  EXPECT_EQ(TheScreen().CurrentWindow(), (platform::TextWindow{2, 2, 79, 24}));
  EXPECT_EQ(TheScreen().TextAttr(), 0x1E);
}

// One code for each class from 0 to 4. The window is called directly, since files_ok would not
// open it for classes 0 to 2.
TEST_F(StorageErrorsTest, JudgementLineByClass) {
  const struct {
    StoreCode code;
    std::string judgement;
  } cases[] = {
      {0, ""},
      {9903, "    Program operation should resume normally."},
      {10355, "    Program operation should resume normally."},
      {10005, "    Continued operation may not be possible.."},
      {10075, "    Program termination may be recommended..."},
  };
  for (const auto& c : cases) {
    // A new watcher for each case starts with no screens, so index 0 is this case's window.
    ScreenAtKeyWait watch(host);
    SetStatus(c.code);
    host.keys.Key(13);
    ShowSystemError("");
    ASSERT_EQ(watch.screens.size(), 1u);
    // No name: the judgement follows the empty line 10; without one the
    // key prompt takes its place.
    if (c.judgement.empty()) {
      EXPECT_EQ(watch.Text(0, 11, 13, 21), "Press any key........");
    } else {
      EXPECT_EQ(watch.Text(0, 11, 13, 45), c.judgement) << c.code;
      EXPECT_EQ(watch.Text(0, 12, 13, 21), "Press any key........");
    }
  }
}

// The limit is tried from both sides: names not greater than one blank give no line, and 40
// characters are cut to 35.
TEST_F(StorageErrorsTest, FileNameLine) {
  const struct {
    std::string name;
    std::string line;  // 55 cells of row 10 from column 13
  } cases[] = {
      {"", ""},
      {" ", ""},
      {"  ", "Files [  ]"},  // greater than one blank
      {std::string(40, 'N'), "Files [" + std::string(35, 'N') + "]"},
  };
  for (const auto& c : cases) {
    ScreenAtKeyWait watch(host);
    SetStatus(10140);
    host.keys.Key(13);
    ShowSystemError(c.name);
    ASSERT_EQ(watch.screens.size(), 1u);
    std::string expected = c.line;
    // Padded to the full inner width, so leftovers behind the closing bracket, or on a row that
    // should be empty, fail the comparison.
    expected.resize(55, ' ');
    EXPECT_EQ(watch.Text(0, 10, 13, 55), expected) << "[" << c.name << "]";
  }
}

TEST_F(StorageErrorsTest, EscEndsTheProgramThroughAbort) {
  SetStatus(10140);
  host.keys.Key(27);
  // Esc never gets back to the caller, so the call runs under RunToEnd, which catches the end of
  // the program and gives its exit code.
  EXPECT_EQ(host.RunToEnd([] { ShowSystemError("X"); }), 0);
  EXPECT_EQ(host.sound.Bells(), 3);
  EXPECT_EQ(platform::LastWords(), std::vector<std::string>{"Program Aborted"});
}

}  // namespace
