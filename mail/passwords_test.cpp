// Tests of the master password check and assignment and the mailbox
// password check, driven by keys with the screen and the sounds checked.
#include "mail/passwords.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "mail/mail_testing.h"
#include "support/key_input.h"

namespace mail {
namespace {

using testing::MailTest;
using Tones = std::vector<std::pair<uint16_t, uint64_t>>;

// Fixture for the master password dialogs. Passwords are set and read back through the
// configuration file, because the dialogs reload it and would overwrite a value placed only in
// memory. Keys must be queued before a dialog is run, and each run is expected to use them up.
class PasswordTest : public MailTest {
 protected:
  void SetMasterPassword(const std::string& password) {
    TheConfiguration().MasterPassword = password;
    SaveConfiguration();
  }
  // RunToEnd gives nullopt when the body returns normally and an exit code when the program ends.
  // Leftover keys fail the test, which catches a dialog that closed early or never asked.
  bool Check() {
    bool granted = false;
    EXPECT_EQ(host.RunToEnd([&] { granted = CheckMasterPassword(); }), std::nullopt);
    EXPECT_TRUE(host.keys.empty());
    return granted;
  }
  std::string StoredMasterPassword() {
    // A marker that no test stores: if the load failed to fill the field, the marker would come
    // back instead of a plausible old password.
    TheConfiguration().MasterPassword = "<unread>";
    LoadConfiguration();
    return TheConfiguration().MasterPassword.str();
  }
};

// No keys are queued and no sound is expected, so the grant has to come from the empty password
// alone, without the window or its signals.
TEST_F(PasswordTest, NoMasterPasswordGrantsWithoutAsking) {
  SetMasterPassword("");
  EXPECT_TRUE(Check());
  EXPECT_TRUE(host.sound.events.empty());
}

TEST_F(PasswordTest, MasterPasswordCheckTakesAllFifteenCharactersTypedInSmallLetters) {
  SetMasterPassword("ABCDEFGHIJKLMNO");
  const std::string before = host.Row(11);
  // Small letters match the stored capitals because the field turns them into capitals as they are
  // typed; the comparison itself is exact.
  host.keys.Text("abcdefghijklmno").Key(support::kKeyEnter);
  EXPECT_TRUE(Check());
  EXPECT_EQ(host.sound.Tones(), (Tones{{2800, 55}, {3300, 55}, {3800, 55}}));
  EXPECT_EQ(host.sound.Bells(), 0);
  // The window with its title, the field of 15 fill characters inside it.
  const auto* asked = recorder.Find("ENTER PASSWORD", 10, 36);
  // Fatal, since the lines below dereference the frame.
  ASSERT_NE(asked, nullptr);
  EXPECT_EQ(asked->Attr(10, 36), 0xE7);
  EXPECT_EQ(asked->Attr(11, 33), 0x74);
  EXPECT_EQ(asked->Text(11, 36, 15), std::string(15, '\xFE'));
  EXPECT_EQ(asked->Attr(11, 36), 0x0F);
  EXPECT_EQ(asked->Text(11, 53, 1), "\xB3");  // the frame's right side
  EXPECT_EQ(asked->cursor, platform::CursorShape::kBlock);
  // Every recorded frame is searched, because a typed letter might show only briefly before a fill
  // character replaces it.
  for (const auto& frame : recorder.frames) {
    EXPECT_EQ(frame.Text(11, 36, 15).find_first_of("ABCDEFGHIJKLMNO"), std::string::npos);
  }
  EXPECT_EQ(host.Row(11), before);  // the screen is back
}

TEST_F(PasswordTest, WrongMasterPasswordRingsAndSoundsLow) {
  SetMasterPassword("SECRET");
  // The four misses are one character short, one too many, and an empty entry ended by Esc and by
  // Enter. The exact comparison refuses each, and Esc gets the wrong signal too because it is not
  // a cancel here.
  for (const std::string& keys : {std::string("SECRE\r"), std::string("SECRETS\r"),
                                 std::string("\x1B"), std::string("\r")}) {
    // Events pile up across the loop; without clearing, the second pass would count two bells
    // instead of one.
    host.sound.events.clear();
    host.keys.Text(keys);
    EXPECT_FALSE(Check()) << keys;
    EXPECT_EQ(host.sound.Bells(), 1);
    EXPECT_EQ(host.sound.Tones(), (Tones{{40, 90}, {40, 90}, {40, 90}}));
  }
  // Esc ends the field like Enter: the text typed so far is compared.
  host.keys.Text("secret").Key(support::kKeyEsc);
  EXPECT_TRUE(Check());
}

TEST_F(PasswordTest, MasterPasswordCheckReadsTheConfigurationFileAfresh) {
  SetMasterPassword("");
  // Another station sets a master password.
  TheConfiguration().MasterPassword = "OTHER";
  SaveConfiguration();
  // Memory now says no password while the file says OTHER. A check that trusted memory would grant
  // without asking and leave the keys unused, which Check reports.
  TheConfiguration().MasterPassword = "";
  host.keys.Text("OTHER\r");
  EXPECT_TRUE(Check());
  // The file removed while the program runs: the program ends.
  std::filesystem::remove(dir.File("QX7800.CFG"));
  // The expected value 1 is the exit code of the ended program, where a normal return would give
  // nullopt.
  EXPECT_EQ(host.RunToEnd([&] { (void)CheckMasterPassword(); }), 1);
}

TEST_F(PasswordTest, AssignmentStoresOnlyATypedAndRetypedPassword) {
  struct Case {
    std::string keys;
    std::string stored;
  };
  // In the last case the field drops the sixteenth letter, P, so the first entry equals the 15
  // letters retyped and is stored.
  const Case cases[] = {
      {"new\rnew\r", "NEW"},
      {"NEW\rNOW\r", "OLD"},          // mismatch
      {"\x1B", "OLD"},                // Esc in the first field
      {"NEW\rNEW\x1B", "OLD"},        // Esc in the retype
      {"\r\r", ""},                   // nothing twice removes it
      {"ABCDEFGHIJKLMNOP\rABCDEFGHIJKLMNO\r", "ABCDEFGHIJKLMNO"},  // 15 at most
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    // Every case starts from OLD, so a stored OLD proves that the dialog changed nothing and is
    // not a result of the case before.
    SetMasterPassword("OLD");
    // Otherwise Find could return a frame recorded by an earlier case.
    recorder.frames.clear();
    host.keys.Text(c.keys);
    ASSERT_EQ(host.RunToEnd([&] { AssignMasterPassword(); }), std::nullopt);
    EXPECT_TRUE(host.keys.empty());
    EXPECT_EQ(StoredMasterPassword(), c.stored);
    const auto* asked = recorder.Find("New Password:", 14, 28);
    ASSERT_NE(asked, nullptr);
    EXPECT_EQ(asked->Attr(14, 28), 0x1E);
    EXPECT_EQ(asked->Text(16, 34, 14), "<ESC> to abort");
    EXPECT_EQ(asked->Text(10, 25, 30), "[ Master Password Assignment ]");
    EXPECT_EQ(asked->Attr(10, 25), 0x71);
    EXPECT_EQ(asked->Attr(11, 22), 0x17);
    EXPECT_EQ(asked->Text(14, 42, 15), std::string(15, '\xFE'));
    EXPECT_EQ(asked->Attr(14, 42), 0x1F);
    // Esc in the first field skips the retype, so its label is expected only in the other cases.
    if (c.keys[0] != '\x1B') {
      EXPECT_NE(recorder.Find("Retype Password:", 14, 25), nullptr);
    }
    for (const auto& frame : recorder.frames) {
      // Looks at 16 columns, one more than the field, so that a letter spilling past its end would
      // be seen as well.
      EXPECT_EQ(frame.Text(14, 42, 16).find_first_of("NEWABCDEFGHIJKLMNOP"), std::string::npos);
    }
  }
}

// Fixture for the mailbox password check, which looks the user up in the user file. A test stores
// its users first, then selects one, queues the keys and calls Check.
class MailboxPasswordTest : public MailTest {
 protected:
  void SetUp() override {
    MailTest::SetUp();
    // The user file must be open before any user is stored or looked up. A fatal failure in SetUp
    // keeps the test body from running.
    ASSERT_EQ(host.RunToEnd([&] { OpenMailFiles(); }), std::nullopt);
  }
  // The bar on name: CurrentMailbox and the user record as the menu reads it.
  void SelectUser(const std::string& name, const std::string& address) {
    TheMailState().CurrentMailbox = MakeMailboxKey(name, address);
    FindKey(TheMailState().UserFile, kUserKey, TheMailState().CurrentRecord,
            TheMailState().CurrentMailbox.view());
    // A fatal assertion in a helper leaves only the helper; the calling test goes on with its
    // failure recorded.
    ASSERT_TRUE(StoreOk());
    GetRecord(TheMailState().UserFile, TheMailState().CurrentRecord, &TheMailState().User);
  }
  bool Check() {
    bool granted = false;
    EXPECT_EQ(host.RunToEnd([&] { granted = CheckMailboxPassword(); }), std::nullopt);
    EXPECT_TRUE(host.keys.empty());
    return granted;
  }
};

TEST_F(MailboxPasswordTest, RightPasswordUnlocksTheMailboxUntilAnotherIsUnlocked) {
  StoreUser("SMITH", "010000", "PW", true);
  StoreUser("JONES", "010000", "", true);
  // Has a password but no protection: the flag alone decides whether the mailbox asks.
  StoreUser("OPEN", "010000", "UNUSED", false);
  SelectUser("SMITH", "010000");
  host.keys.Text("pw\r");
  EXPECT_TRUE(Check());
  EXPECT_EQ(TheMailState().UnlockedMailbox, MakeMailboxKey("SMITH", "010000"));
  // The attention beep is the only tone; a right mailbox password has no signal of its own.
  EXPECT_EQ(host.sound.Tones(), (Tones{{5000, 40}}));
  const auto* asked = recorder.Find("A password is required  to", 9, 27);
  ASSERT_NE(asked, nullptr);
  EXPECT_EQ(asked->Text(8, 30, 21), "[ Mail Box Password ]");
  EXPECT_EQ(asked->Attr(8, 30), 0x50);
  EXPECT_EQ(asked->Text(10, 27, 26), "gain access to this user's");
  EXPECT_EQ(asked->Text(11, 27, 20), "mailbox information.");
  EXPECT_EQ(asked->Attr(11, 27), 0x50);
  EXPECT_EQ(asked->Text(12, 26, 17), " Enter Password: ");
  EXPECT_EQ(asked->Attr(12, 26), 0x1E);
  // The prompt's text ends at column 41, so 42 shows that the padding carries the label colour up
  // to the field at 43.
  EXPECT_EQ(asked->Attr(12, 42), 0x1E);
  EXPECT_EQ(asked->Text(12, 43, 10), std::string(10, '\xFE'));
  EXPECT_EQ(asked->Attr(12, 43), 0x1F);

  // Away and back: not asked again. An unprotected mailbox is never asked.
  SelectUser("OPEN", "010000");
  EXPECT_TRUE(Check());
  SelectUser("SMITH", "010000");
  // No keys are queued: visiting OPEN returned early and left SMITH as the unlocked mailbox.
  EXPECT_TRUE(Check());
  // Another protected mailbox unlocked (an empty password takes Enter alone).
  SelectUser("JONES", "010000");
  host.keys.Text("\r");
  EXPECT_TRUE(Check());
  SelectUser("SMITH", "010000");
  // Unlocking JONES replaced SMITH, so the password is needed again; were it not asked for, these
  // keys would be left over and fail Check.
  host.keys.Text("PW\r");
  EXPECT_TRUE(Check());
}

TEST_F(MailboxPasswordTest, WrongPasswordRingsAndShowsInvalidFor2300Ms) {
  StoreUser("SMITH", "010000", "PW", true);
  SelectUser("SMITH", "010000");
  host.keys.Text("PX\r");
  const uint64_t start = host.clock.Milliseconds();
  EXPECT_FALSE(Check());
  EXPECT_EQ(host.sound.Bells(), 1);
  const auto* shown = recorder.Find("INVALID PASSWORD", 12, 26);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->Attr(12, 26), 0x4E);
  // Counted from the frame that first shows the message, so the time spent typing cannot make up
  // for a short wait.
  EXPECT_GE(host.clock.Milliseconds() - shown->at_ms, 2300u);
  // The whole dialog gets 100 ms beyond the wait, which leaves room for the beeps but not for a
  // second delay.
  EXPECT_LT(host.clock.Milliseconds() - start, 2400u);
  EXPECT_TRUE(TheMailState().UnlockedMailbox.empty());
  for (const auto& frame : recorder.frames) {
    // Covers only the field's columns 43 to 52; the message at 26 to 41 contains a P of its own.
    EXPECT_EQ(frame.Text(12, 43, 10).find_first_of("PX"), std::string::npos);
  }
}

TEST_F(MailboxPasswordTest, TheStoredRecordDecidesNotTheOneInMemory) {
  StoreUser("SMITH", "010000", "PW", true);
  SelectUser("SMITH", "010000");
  // The menu's copy says unprotected; another station protected it.
  TheMailState().User.ProtectMail = 0;
  host.keys.Text("PW\r");
  EXPECT_TRUE(Check());
  // The check reads the stored record over the buffer, so the flag cleared above is set again.
  EXPECT_EQ(TheMailState().User.ProtectMail, 1);
  // A user deleted meanwhile: the record in memory decides.
  TheMailState().CurrentMailbox = MakeMailboxKey("GONE", "010000");
  TheMailState().User.ProtectMail = 1;
  TheMailState().User.MailboxPassword = "X";
  host.keys.Text("Y\r");
  // GONE was never stored, so the lookup fails and the buffer set by hand stays: it is protected,
  // and Y does not match its X.
  EXPECT_FALSE(Check());
}

}  // namespace
}  // namespace mail
