// Tests of the main menu driven by keys: the first-user path, the layout,
// the counts and legend following the bar, the commands and the user
// functions, with the screen cells and the files checked.
#include "mail/main_menu.h"

#include <gtest/gtest.h>

#include <functional>

#include "mail/mail_testing.h"
#include "platform/keyboard.h"
#include "support/station.h"
#include "support/key_input.h"

namespace mail {
namespace {

using testing::HookedKeyboard;
using testing::MailTest;
using Frame = testing::FrameRecorder::Frame;
using Entries = std::vector<std::pair<std::string, int32_t>>;

constexpr uint8_t kScanAltC = 46;

class MainMenuTest : public MailTest {
 protected:
  void SetUp() override {
    MailTest::SetUp();
    ASSERT_EQ(host.RunToEnd([&] { OpenMailFiles(); }), std::nullopt);
  }
  void RunMenu() {
    recorder.frames.clear();
    host.sound.events.clear();
    ASSERT_EQ(host.RunToEnd([] { MainMenu(); }), std::nullopt);
    EXPECT_TRUE(host.keys.empty());
  }
  void SetMasterPassword(const std::string& password) {
    TheConfiguration().MasterPassword = password;
    SaveConfiguration();
  }
  std::string StoredMasterPassword() {
    LoadConfiguration();
    return TheConfiguration().MasterPassword.str();
  }
  // The highlighted row of the list in a frame.
  static std::string BarRow(const Frame& frame) {
    for (int row = 7; row <= 21; ++row) {
      if (frame.Attr(row, 47) == 0x8F) return frame.Text(row, 47, 27);
    }
    return "<no bar>";
  }
  static bool Shows(const Frame& frame, const std::string& text, int row, int column) {
    return frame.Text(row, column, text.size()) == text;
  }
  static bool RowHas(const Frame& frame, int row, const std::string& text) {
    return frame.Text(row, 1, 80).find(text) != std::string::npos;
  }
  FileBlock users() const { return TheMailState().UserFile; }

  const std::string jones = MakeMailboxKey("JONES", "010000");
};

TEST_F(MainMenuTest, NoUsersShowsTheWindowAndTheAddDialogAndEscEndsTheMenu) {
  host.keys.Key(support::kKeyEsc);
  RunMenu();
  ASSERT_FALSE(recorder.frames.empty());
  const Frame& frame = recorder.frames.back();  // the name field's key wait
  EXPECT_EQ(frame.Text(12, 32, 17), "[ Mail Box User ]");
  const std::string lines[] = {" No mailbox users have been", " established.  Create Mail-",
                               " box users or  press ESCAPE", " to abort."};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(frame.Text(7 + i, 26, lines[i].size()), lines[i]);
    EXPECT_EQ(frame.Attr(7 + i, 26), 0x30);
  }
  EXPECT_EQ(frame.Text(6, 25, 1), "\xD5");  // the frame's corner
  EXPECT_EQ(frame.Attr(6, 25), 0x3E);
  EXPECT_EQ(frame.Attr(7, 56), 0x07);  // the shadow
  EXPECT_EQ(host.sound.Tones().front(), (std::pair<uint16_t, uint64_t>{5000, 40}));
  for (const Frame& f : recorder.frames) {
    EXPECT_FALSE(Shows(f, "[ MENU OPTIONS ]", 6, 10)) << "no menu without users";
  }
  EXPECT_TRUE(Entries(users(), kUserKey).empty());
}

TEST_F(MainMenuTest, FirstUserAddedShowsTheMenuLayoutWithTheBarOnTheUser) {
  host.keys.Text("jones\r\rN\r").Key(support::kKeyEsc);
  RunMenu();
  ASSERT_EQ(Entries(users(), kUserKey), (::mail::Entries{{jones, 1}}));
  const Frame& frame = recorder.frames.back();  // the menu waiting for Esc
  // The title drawn again over the shaded screen.
  EXPECT_TRUE(Shows(frame, "E L E C T R O N I C    M A I L    7 8 0 0", 2, 21));
  EXPECT_EQ(frame.Text(18, 2, 1), "\xB2");
  // Menu window.
  EXPECT_EQ(frame.Text(6, 4, 1), "\xD5");
  EXPECT_EQ(frame.Text(17, 31, 1), "\xBE");
  EXPECT_EQ(frame.Attr(6, 4), 0x43);
  EXPECT_TRUE(Shows(frame, "[ MENU OPTIONS ]", 6, 10));
  EXPECT_EQ(frame.Attr(6, 10), 0x1F);
  EXPECT_EQ(frame.Attr(18, 4), 0x71) << "no shadow";
  const struct {
    int row;
    const char *key, *word;
    bool bright;
  } legend[] = {
      {7, "F1   ", " Enter Message", true},        {8, "F2   ", " View Current Mail", false},
      {9, "F3   ", " Print Current Mail", false},  {10, "F4   ", " View Old Mail", false},
      {11, "F5   ", " Find Data String", false},   {12, "F6   ", " Statistical Info", true},
      {13, "F7   ", " Edit Password", true},       {14, "F8   ", " Purge Mail Files", true},
      {15, "Ins  ", " Add/Edit Mail Users", true}, {16, "Alt-C", " Calendar", true},
  };
  for (const auto& line : legend) {
    SCOPED_TRACE(line.key);
    EXPECT_TRUE(Shows(frame, line.key, line.row, 6));
    EXPECT_TRUE(Shows(frame, line.word, line.row, 11));
    EXPECT_EQ(frame.Attr(line.row, 6), line.bright ? 0x4E : 0x46);
    EXPECT_EQ(frame.Attr(line.row, 11), line.bright ? 0x4F : 0x47);
  }
  // User information window.
  EXPECT_TRUE(Shows(frame, "[ Mail Box  - User Info ]", 20, 5));
  EXPECT_EQ(frame.Attr(20, 5), 0x3E);
  EXPECT_EQ(frame.Attr(20, 4), 0x3E);
  EXPECT_TRUE(Shows(frame, "New Mail:", 21, 8));
  EXPECT_TRUE(Shows(frame, "Old Mail:", 22, 8));
  EXPECT_EQ(frame.Attr(21, 8), 0x3E);
  EXPECT_TRUE(Shows(frame, "    0", 21, 19));
  EXPECT_TRUE(Shows(frame, "    0", 22, 19));
  EXPECT_EQ(frame.Attr(21, 19), 0x30);
  EXPECT_EQ(frame.Attr(22, 23), 0x30);
  // The list: frame from row 5 to 22 over columns 46-74, the heading on
  // row 6, the rows from row 7, the bar on the new user.
  EXPECT_EQ(frame.Attr(5, 46), 0x70);
  EXPECT_EQ(frame.Attr(22, 74), 0x70);
  EXPECT_NE(frame.Text(5, 46, 1), "\xB2");
  EXPECT_NE(frame.Text(22, 74, 1), "\xB2");
  EXPECT_EQ(frame.Text(6, 47, 27), " MailBox  User     Address ");
  EXPECT_EQ(frame.Attr(6, 47), 0x1F);
  EXPECT_EQ(frame.Text(7, 47, 27), " JONES              010000 ");
  EXPECT_EQ(frame.Attr(7, 47), 0x8F);
  EXPECT_EQ(frame.Attr(8, 47), 0x70);
  EXPECT_EQ(frame.cursor, platform::CursorShape::kHidden);
  EXPECT_EQ(TheMailState().CurrentMailbox, jones);
}

TEST_F(MainMenuTest, CountsAndLegendFollowTheBar) {
  const std::string both = MakeMailboxKey("ADAMS", "010000");
  const std::string old_only = MakeMailboxKey("BAKER", "010000");
  const std::string none = MakeMailboxKey("CLARK", "010000");
  for (const std::string& key : {both, old_only, none}) StoreUser(key.substr(0, 5), "010000");
  StoreMessage(both, kCurrentMail, "one");
  StoreMessage(both, kCurrentMail, "two");
  StoreMessage(both, kOldMail, "three");
  StoreMessage(old_only, kOldMail, "four");
  // Mail of other mailboxes whose keys start or end alike is not counted.
  StoreMessage(MakeMailboxKey("BAKER", "01000"), kCurrentMail, "shorter address");
  StoreMessage(MakeMailboxKey("BAKERS", "010000"), kOldMail, "longer name");
  StoreMessage(MakeMailboxKey("CLARK", "010001"), kOldMail, "other address");

  const struct {
    int downs;
    int32_t current, old;
    bool f2, f4, f5;
  } cases[] = {
      {0, 2, 1, true, true, true},
      {1, 0, 1, false, true, true},
      {2, 0, 0, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.downs);
    for (int i = 0; i < c.downs; ++i) host.keys.Extended(platform::kScanDown);
    host.keys.Key(support::kKeyEsc);
    RunMenu();
    EXPECT_EQ(TheMailState().CurrentMailCount, c.current);
    EXPECT_EQ(TheMailState().OldMailCount, c.old);
    EXPECT_EQ(host.Text(21, 19, 5), support::NumberText(c.current, 5));
    EXPECT_EQ(host.Text(22, 19, 5), support::NumberText(c.old, 5));
    EXPECT_EQ(host.Attr(8, 6), c.f2 ? 0x4E : 0x46);
    EXPECT_EQ(host.Attr(9, 11), c.f2 ? 0x4F : 0x47);
    EXPECT_EQ(host.Attr(10, 6), c.f4 ? 0x4E : 0x46);
    EXPECT_EQ(host.Attr(11, 11), c.f5 ? 0x4F : 0x47);
  }
}

TEST_F(MainMenuTest, MailTakenMeanwhileShowsWhenTheBarNextMoves) {
  StoreUser("ADAMS", "010000");
  StoreUser("BAKER", "010000");
  const std::string adams = MakeMailboxKey("ADAMS", "010000");
  host.keys.Extended(platform::kScanDown).Extended(platform::kScanUp).Key(support::kKeyEsc);
  // Before the Up key (the third key byte) another station takes a message.
  HookedKeyboard keyboard(host.keys, 3, [&] { StoreMessage(adams, kCurrentMail, "new"); });
  platform::SetKeyboard(&keyboard);
  RunMenu();
  platform::SetKeyboard(&host.keys);
  EXPECT_EQ(TheMailState().CurrentMailCount, 1);
  EXPECT_EQ(host.Text(21, 19, 5), "    1");
}

TEST_F(MainMenuTest, SelectFunctionStartsOnEditAndAsksTheMasterPasswordForEditAndDelete) {
  StoreUser("JONES", "010000");
  SetMasterPassword("SECRET");
  // Add never asks; Edit asks, and a wrong password opens no dialog.
  host.keys.Extended(platform::kScanIns).Extended(platform::kScanUp).Key('\r')
      .Key(support::kKeyEsc)                                      // add dialog: Esc
      .Extended(platform::kScanIns).Key('\r').Text("wrong\r")   // edit, refused
      .Extended(platform::kScanIns).Extended(platform::kScanUp).Key(support::kKeyEsc)
      .Extended(platform::kScanIns).Key('\r').Text("secret\r")  // edit, granted
      .Key(support::kKeyEsc)
      .Key(support::kKeyEsc);
  RunMenu();
  // The windows in the order shown: M menu, S Select Function, P master
  // password, D user dialog.
  std::string order;
  for (const Frame& frame : recorder.frames) {
    const char kind = Shows(frame, "[ Mail Box User ]", 12, 32) ? 'D'
                      : RowHas(frame, 10, "ENTER PASSWORD")     ? 'P'
                      : RowHas(frame, 6, "Select Function")     ? 'S'
                                                                : 'M';
    if (kind == 'S' && (order.empty() || order.back() != 'S')) {
      // Every Select Function window starts on Edit, even after an Up.
      EXPECT_EQ(frame.Text(9, 49, 19), "\x10   Edit  User    \x11");
      EXPECT_EQ(frame.Attr(9, 49), 0x03);
      EXPECT_EQ(frame.Text(8, 49, 19), "   Add New User    ");
      EXPECT_EQ(frame.Attr(8, 49), 0x30);
      EXPECT_EQ(frame.Text(10, 49, 19), "   Delete  User    ");
      EXPECT_EQ(frame.Attr(6, 47 + int(frame.Text(6, 47, 23).find("Select"))), 0x3E);
      EXPECT_EQ(frame.Attr(7, 48), 0x30);
      EXPECT_EQ(frame.Attr(13, 49), 0x07);  // the shadow
    }
    if (order.empty() || order.back() != kind) order.push_back(kind);
  }
  EXPECT_EQ(order, "MSDMSPMSMSPDM");
  EXPECT_EQ(Entries(users(), kUserKey), (::mail::Entries{{jones, 1}}));
}

TEST_F(MainMenuTest, DeleteAfterTheMasterPasswordAndTheBarOnTheNextUser) {
  StoreUser("ADAMS", "010000");
  StoreUser("JONES", "010000");
  StoreUser("SMITH", "010000");
  SetMasterPassword("SECRET");
  host.keys.Extended(platform::kScanDown).Extended(platform::kScanIns)
      .Extended(platform::kScanDown).Key('\r').Text("SECRET\r")
      .Key(support::kKeyEsc);
  RunMenu();
  EXPECT_EQ(Entries(users(), kUserKey), (::mail::Entries{{MakeMailboxKey("ADAMS", "010000"), 1},
                                                 {MakeMailboxKey("SMITH", "010000"), 3}}));
  EXPECT_EQ(BarRow(recorder.frames.back()), " SMITH              010000 ");
}

TEST_F(MainMenuTest, TheBarLandsOnTheUserJustStoredByItsWholeKey) {
  StoreUser("SMITH", "010000");
  StoreUser("SMITH", "030000");
  StoreUser("TAYLOR", "010000");
  // Add SMITH 020000 with no master password: between the two others.
  host.keys.Extended(platform::kScanIns).Extended(platform::kScanUp).Key('\r')
      .Text("smith\r\x19" "020000\rN\r").Key(support::kKeyEsc);
  RunMenu();
  EXPECT_EQ(BarRow(recorder.frames.back()), " SMITH              020000 ");
  EXPECT_EQ(TheMailState().CurrentMailbox, MakeMailboxKey("SMITH", "020000"));
  EXPECT_EQ(TheMailState().CurrentRecord, 4);
}

TEST_F(MainMenuTest, DelEnterAndTheMailKeysOfAnEmptyMailboxChangeNothing) {
  StoreUser("JONES", "010000");
  host.keys.Extended(platform::kScanDel).Key('\r');
  // Printing, the statistics and the purge have their own tests.
  for (uint8_t scan : {platform::kScanF2, platform::kScanF4, platform::kScanF5}) {
    host.keys.Extended(scan);
  }
  host.keys.Key(support::kKeyEsc);
  RunMenu();
  const Frame& last = recorder.frames.back();
  for (const Frame& frame : recorder.frames) {
    EXPECT_EQ(frame.cells, last.cells) << "nothing but the menu was shown";
  }
  EXPECT_EQ(Entries(users(), kUserKey), (::mail::Entries{{jones, 1}}));
  EXPECT_TRUE(host.sound.events.empty());
}

TEST_F(MainMenuTest, MailFunctionsBehindTheMailboxPasswordAndTheCountsFollow) {
  StoreUser("JONES", "010000", "SECRET", true);
  // F1 asks no password; the counts and F2 follow the new message at once.
  host.keys.Extended(platform::kScanF1).Text("topic\rann\rtext").Extended(platform::kScanF1);
  // F2: a wrong password opens nothing; the right one opens the list.
  host.keys.Extended(platform::kScanF2).Text("wrong\r");
  host.keys.Extended(platform::kScanF2).Text("secret\r").Key(support::kKeyEsc);
  // The password stays entered: F5 asks no more and finds the message.
  host.keys.Extended(platform::kScanF5).Text("text\r").Key(support::kKeyEsc).Pause(1);
  host.keys.Key(support::kKeyEsc);
  RunMenu();
  EXPECT_EQ(TheMailState().CurrentMailCount, 1);
  EXPECT_EQ(host.Text(21, 19, 5), "    1");
  EXPECT_EQ(host.Attr(8, 6), 0x4E) << "F2 bright";
  std::string order;  // E editor, P password, L list, S search
  for (const Frame& frame : recorder.frames) {
    const char kind = frame.Text(5, 6, 10) == " Mailbox: "           ? 'E'
                      : RowHas(frame, 8, "[ Mail Box Password ]")    ? 'P'
                      : RowHas(frame, 6, " Current Messages for ")   ? 'L'
                      : RowHas(frame, 22, "[ Data String Search ]") ? 'S'
                                                                      : '-';
    if (kind != '-' && (order.empty() || order.back() != kind)) order.push_back(kind);
  }
  EXPECT_EQ(order, "EPLSES");  // the two password windows follow each other
  EXPECT_NE(recorder.Find("INVALID PASSWORD", 12, 26), nullptr);
}

TEST_F(MainMenuTest, F4ListsTheOldMail) {
  const std::string adams = MakeMailboxKey("ADAMS", "010000");
  StoreUser("ADAMS", "010000");
  StoreMessage(adams, kOldMail, "history");
  host.keys.Extended(platform::kScanF4).Key(support::kKeyEsc).Key(support::kKeyEsc);
  RunMenu();
  EXPECT_NE(recorder.Find(" Old Messages for ", 6, 6 + (68 - 44) / 2), nullptr);
}

TEST_F(MainMenuTest, F7SetsChangesAndRemovesTheMasterPassword) {
  StoreUser("JONES", "010000");
  const struct {
    const char* keys;
    const char* stored;
  } cases[] = {
      {"new\rnew\r", "NEW"},                 // none set: no check, assigned
      {"NEW\rother\rother\r", "OTHER"},      // checked, changed
      {"OTHER\rthird\rfourth\r", "OTHER"},   // retype differs: unchanged
      {"WRONG\r", "OTHER"},                  // check refused
      {"OTHER\r\x1B", "OTHER"},              // Esc in the first field
      {"OTHER\r\r\r", ""},                   // nothing twice: removed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    host.keys.Extended(platform::kScanF7).Text(c.keys).Key(support::kKeyEsc);
    RunMenu();
    EXPECT_EQ(StoredMasterPassword(), c.stored);
  }
}

TEST_F(MainMenuTest, AltCOpensTheCalendarAtColumnFiveRowNine) {
  StoreUser("JONES", "010000");
  host.keys.Extended(kScanAltC).Key(support::kKeyEsc).Key(support::kKeyEsc);
  RunMenu();
  const Frame* calendar = recorder.Find(" ESC Exit  ", 25, 1);
  ASSERT_NE(calendar, nullptr);
  EXPECT_EQ(calendar->Attr(9, 5), 0x50);
  EXPECT_EQ(calendar->Attr(9, 4), 0x43) << "the menu window beside it";
  EXPECT_NE(calendar->Text(9, 5, 1), recorder.frames.back().Text(9, 5, 1));
  // Closed again: the menu as before.
  EXPECT_EQ(recorder.frames.back().cells, recorder.frames.front().cells);
}

TEST_F(MainMenuTest, AnUnexpectedListErrorShowsAbortingAndEndsTheMenu) {
  StoreUser("ADAMS", "010000");
  StoreUser("BAKER", "010000");
  host.keys.Extended(platform::kScanEnd);
  // The user file goes away under the list before its key is read.
  HookedKeyboard keyboard(host.keys, 1, [&] {
    FileBlock file = TheMailState().UserFile;
    CloseFileBlock(file);
  });
  platform::SetKeyboard(&keyboard);
  RunMenu();
  platform::SetKeyboard(&host.keys);
  EXPECT_NE(host.Row(1).find(" * * *  Aborting  * * *"), std::string::npos) << host.Row(1);
}

}  // namespace
}  // namespace mail
