// Tests of the mailbox user dialog, adding, editing, renaming and deleting
// users and the transfer of a renamed user's mail, driven by keys with the
// screen cells and the files checked.
#include "mail/mailbox_users.h"

#include <gtest/gtest.h>

#include <functional>

#include "mail/mail_testing.h"
#include "platform/keyboard.h"
#include "support/key_input.h"

namespace mail {
namespace {

using testing::HookedKeyboard;
using testing::MailTest;
using Entries = std::vector<std::pair<std::string, int32_t>>;

// Plays queued keys into EditMailboxUser and DeleteMailboxUser, then checks the frames shown, the
// two files and the menu state. MailTest starts a single-user store in a temporary directory and
// SetUp then opens both file blocks, so a test begins with empty files and can count on record
// numbers from 1. Run drops earlier frames, runs the body and requires the queued keys to be used
// up, so a key script also fixes how many questions the dialog asks. Another station is played by
// a HookedKeyboard that stores a user directly just before a chosen key is read.
class MailboxUserTest : public MailTest {
 protected:
  void SetUp() override {
    MailTest::SetUp();
    ASSERT_EQ(host.RunToEnd([&] { OpenMailFiles(); }), std::nullopt);
  }
  void Run(const std::function<void()>& body) {
    // Without this, Find could return a frame left by an earlier Run of the same test.
    recorder.frames.clear();
    ASSERT_EQ(host.RunToEnd(body), std::nullopt);
    EXPECT_TRUE(host.keys.empty());
  }
  // Reads through the store into a fresh record and not from the shared user buffer, so the checks
  // see what was really written.
  UserRecord StoredUser(int32_t record) {
    UserRecord user{};
    GetRecord(TheMailState().UserFile, record, &user);
    EXPECT_TRUE(StoreOk());
    return user;
  }
  FileBlock users() const { return TheMailState().UserFile; }
  FileBlock messages() const { return TheMailState().MessageFile; }

  const std::string jones = MakeMailboxKey("JONES", "010000");
};

TEST_F(MailboxUserTest, AddingAUserWithTheDefaultAddressStoresItsKeyAndPlacesTheBar) {
  // The name, Enter to keep the default address, n for no protection, which skips the password
  // field, and Enter at the question.
  host.keys.Text("jones\r\rn\r");
  Run([] { EditMailboxUser(true); });
  ASSERT_EQ(Entries(users(), kUserKey), (::mail::Entries{{jones, 1}}));
  const UserRecord user = StoredUser(1);
  EXPECT_EQ(user.MailboxKey, "JONES              010000");
  EXPECT_EQ(user.DestinationAddress, "010000");
  EXPECT_EQ(user.RecordStatus, 0u);
  EXPECT_EQ(user.ProtectMail, 0);
  EXPECT_TRUE(user.LoginName.empty());
  // An add starts from a zeroed record and the dialog has no field for these 47 bytes, so they
  // must reach the file as zeros.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(user.reserved), 47), std::string(47, '\0'));
  EXPECT_EQ(TheMailState().CurrentMailbox, jones);
  EXPECT_EQ(TheMailState().CurrentRecord, 1);

  // The dialog as it asked for the confirmation (the last key wait).
  const auto& frame = recorder.frames.back();
  // The frame spans columns 15 to 65, which is 51 wide; the 17-character title leaves 17 on either
  // side and so starts in column 32.
  EXPECT_EQ(frame.Text(12, 32, 17), "[ Mail Box User ]");
  EXPECT_EQ(frame.Attr(12, 32), 0x71);
  EXPECT_EQ(frame.Attr(14, 16), 0x17);
  EXPECT_EQ(frame.Attr(24, 17), 0x07);  // the shadow
  const struct {
    int row;
    const char* label;
  } labels[] = {{13, "Mailbox User Name     :"}, {15, "Destination Address   :"},
                {19, "Protect Mail  [Y/N]   :"}, {21, "Protected Password    :"}};
  for (const auto& l : labels) {
    EXPECT_EQ(frame.Text(l.row, 17, 23), l.label);
    EXPECT_EQ(frame.Attr(l.row, 17), 0x1E);
  }
  // Columns 16 to 64 are the whole inside of the frame, so neither the label nor a field may show
  // in this row.
  EXPECT_EQ(frame.Text(17, 16, 49), std::string(49, ' '));  // no login line alone
  EXPECT_EQ(frame.Text(13, 42, 18), "JONES" + std::string(13, ' '));
  EXPECT_EQ(frame.Attr(13, 42), 0x0F);
  EXPECT_EQ(frame.Text(15, 42, 6), "010000");
  EXPECT_EQ(frame.Text(19, 42, 1), "N");
  EXPECT_EQ(frame.Text(22, 23, 35), "Is Information Correct  [Y/N] (Y) ?");
  EXPECT_EQ(frame.Attr(22, 23), 0x70);
  EXPECT_EQ(frame.cursor, platform::CursorShape::kNormal);
  // The screen is back as it was.
  EXPECT_EQ(host.Row(13), std::string(80, ' '));
}

TEST_F(MailboxUserTest, NothingIsStoredWithoutANameOrAConfirmation) {
  // The first two scripts are one key long because the dialog ends in the name field; Run's check
  // for leftover keys confirms that each script stops where expected.
  const std::string cases[] = {
      "\x1B",                 // Esc in the name field
      "\r",                   // an empty name
      "JONES\r\rN" "n",       // any key but Enter, Y or y at the question
      "JONES\r\rN\x1B",
      "JONES\r\x1BN ",        // Esc in the address ends it like Enter
  };
  for (const std::string& keys : cases) {
    SCOPED_TRACE(keys);
    host.keys.Text(keys);
    Run([] { EditMailboxUser(true); });
    // Records and keys are counted apart, since an add makes them in two steps and a record
    // without its key would not show among the entries.
    EXPECT_EQ(UsedRecords(users()), 0);
    EXPECT_EQ(UsedKeys(users(), kUserKey), 0);
    EXPECT_TRUE(TheMailState().CurrentMailbox.empty());
  }
  // Names and addresses of the longest lengths, with blanks; a key beyond
  // the field's width rings the bell, a character above 126 is never
  // typed; y stores.
  host.keys.Text("mary ann van der").Text("xyz").Key(0xE9).Key(support::kKeyEnter);
  // Sixteen characters of the name come before xyz, so X and Y fill the 18 and Z is refused; the
  // address takes A B CD and refuses E. Q is ignored at the protect field, y protects, Enter
  // leaves the password empty and the last y stores.
  host.keys.Text("A B CDE").Key(support::kKeyEnter).Text("Qy\ry");
  Run([] { EditMailboxUser(true); });
  const std::string key = MakeMailboxKey("MARY ANN VAN DERXY", "A B CD");
  EXPECT_EQ(Entries(users(), kUserKey), (::mail::Entries{{key, 1}}));
  EXPECT_EQ(host.sound.Bells(), 2);  // 'Z' and 'E'
}

TEST_F(MailboxUserTest, ADuplicateNameAndAddressShowsTheMessageAndStoresNothing) {
  StoreUser("JONES", "010000");
  // BAR is the key of no stored user; it is a marker that shows whether a refused add moves the
  // bar.
  TheMailState().CurrentMailbox = "BAR";
  host.keys.Text("JONES\r\r");
  Run([] { EditMailboxUser(true); });
  const auto* shown = recorder.Find("MAIL BOX NAME ALREADY EXISTS!", 17, 17);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->Attr(17, 17), 0x0E);
  // The frame is recorded as the delay begins and nothing afterwards moves the virtual clock, so
  // the difference is the delay alone.
  EXPECT_EQ(host.clock.Milliseconds() - shown->at_ms, 2300u);
  EXPECT_EQ(UsedRecords(users()), 1);
  EXPECT_EQ(TheMailState().CurrentMailbox, "BAR");
  // The same name at another address is another mailbox.
  host.keys.Text("JONES\r02\rN\r");
  // Typing 02 over the default 010000 gives 020000, so the key differs from that of record 1.
  Run([] { EditMailboxUser(true); });
  EXPECT_EQ(Entries(users(), kUserKey),
            (::mail::Entries{{jones, 1}, {MakeMailboxKey("JONES", "020000"), 2}}));
}

TEST_F(MailboxUserTest, AUserAddedElsewhereMeanwhileIsNotLeftWithoutItsKey) {
  // Another station stores JONES between the dialog's test and the lock.
  HookedKeyboard keyboard(host.keys, 9, [&] { StoreUser("JONES", "010000"); });
  // Five letters, two Enters and N are read before the ninth key, the confirming Enter. By then
  // the dialog's own search has passed, and only AddUser can meet the duplicate.
  platform::SetKeyboard(&keyboard);
  host.keys.Text("JONES\r\rN\r");
  Run([] { EditMailboxUser(true); });
  // The hooked keyboard is a local of this test, so the host's keyboard has to be back in place
  // before it is destroyed.
  platform::SetKeyboard(&host.keys);
  // Record 1 is the other station's; the dialog's own record was added after it and deleted again.
  EXPECT_EQ(Entries(users(), kUserKey), (::mail::Entries{{jones, 1}}));
  EXPECT_EQ(UsedRecords(users()), 1);
  EXPECT_NE(recorder.Find("MAIL BOX NAME ALREADY EXISTS!", 17, 17), nullptr);
  EXPECT_TRUE(TheMailState().CurrentMailbox.empty());
}

TEST_F(MailboxUserTest, ProtectionAndPasswordKeepTheStoredPasswordUnlessRetyped) {
  StoreUser("JONES", "010000", "SECRET", true);
  struct Case {
    std::string keys;  // after name and address
    uint8_t protect;
    std::string password;
  };
  const Case cases[] = {
      {"x1N\r", 0, "SECRET"},   // other keys ignored; N keeps the password
      {"Y\r\r", 1, "SECRET"},   // Enter alone keeps it
      {"yab\x19\r\r", 1, "AB"},  // typing overwrites, Ctrl-Y cuts the rest
      {"Yz\ry", 1, "ZB"},
  };
  // The cases run in order on one record, each from the password the last one left: SECRET
  // survives two of them, AB replaces it, and z typed over the A then gives ZB.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    // Reads the record anew, so that the dialog starts from what the previous case stored.
    SelectMailbox(jones);
    host.keys.Text("\r\r" + c.keys);
    Run([] { EditMailboxUser(false); });
    const UserRecord user = StoredUser(1);
    EXPECT_EQ(user.ProtectMail, c.protect);
    EXPECT_EQ(user.MailboxPassword, c.password);
    for (const auto& frame : recorder.frames) {
      // The set holds the letters of SECRET, AB and ZB; none of them may show in the password
      // field in any frame, not even while being typed.
      EXPECT_EQ(frame.Text(21, 42, 10).find_first_of("SECRTABZ"), std::string::npos);
    }
  }
}

TEST_F(MailboxUserTest, EditingWithoutRenamingRewritesTheRecordOnly) {
  const int32_t record = StoreUser("JONES", "010000");
  // Mail under the user's key gives a transfer something to move, should one be started by
  // mistake.
  StoreMessage(jones, kCurrentMail, "hello");
  // Bytes 75-121 are kept as found.
  UserRecord user = StoredUser(record);
  // A value the dialog has no field for shows whether an edit carries these bytes through. It is
  // stored before SelectMailbox, which loads the buffer that the dialog edits.
  user.reserved[0] = 0x55;
  PutRecord(users(), record, &user);
  SelectMailbox(jones);
  TheMailState().CurrentMailbox = jones;
  host.keys.Text("\r\rYpw\r\r");
  Run([] { EditMailboxUser(false); });
  EXPECT_EQ(Entries(users(), kUserKey), (::mail::Entries{{jones, record}}));
  EXPECT_EQ(Entries(messages(), kCurrentMailKey), (::mail::Entries{{jones, 1}}));
  EXPECT_EQ(StoredUser(record).MailboxPassword, "PW");
  EXPECT_EQ(StoredUser(record).reserved[0], 0x55);
  // EditUser returns on an unchanged key before it reaches TransferMail, so the notice must not
  // appear.
  EXPECT_EQ(recorder.Find("Transferring Mail", 25, 3), nullptr);
  EXPECT_EQ(TheMailState().CurrentMailbox, jones);
  EXPECT_EQ(TheMailState().CurrentRecord, record);
}

TEST_F(MailboxUserTest, RenamingMovesAllCurrentAndOldMailToTheNewKey) {
  const std::string smith = MakeMailboxKey("SMITH", "010000");
  const std::string moved = MakeMailboxKey("SMITH", "020000");
  StoreUser("ADAMS", "010000");
  const int32_t record = StoreUser("SMITH", "010000");
  // The messages become records 1 to 6: SMITH's current mail is 1, 4 and 6, the old mail is 2 and
  // 5, and 3 belongs to JONES.
  StoreMessage(smith, kCurrentMail, "one");
  StoreMessage(smith, kOldMail, "two");
  StoreMessage(jones, kCurrentMail, "not moved");
  StoreMessage(smith, kCurrentMail, "three");
  StoreMessage(smith, kOldMail, "four");
  StoreMessage(smith, kCurrentMail, "five");
  SelectMailbox(smith);
  // Enter keeps the name and 02 turns the address into 020000, so the key changes through the
  // address alone.
  host.keys.Text("\r02\rN\r");
  Run([] { EditMailboxUser(false); });

  EXPECT_EQ(Entries(users(), kUserKey),
            (::mail::Entries{{MakeMailboxKey("ADAMS", "010000"), 1}, {moved, record}}));
  // JONES sorts before SMITH, and the moved entries stand in record order within their one key.
  EXPECT_EQ(Entries(messages(), kCurrentMailKey),
            (::mail::Entries{{jones, 3}, {moved, 1}, {moved, 4}, {moved, 6}}));
  EXPECT_EQ(Entries(messages(), kOldMailKey), (::mail::Entries{{moved, 2}, {moved, 5}}));
  const char* texts[] = {"one", "two", "not moved", "three", "four", "five"};
  for (int32_t r = 1; r <= 6; ++r) {
    MessageRecord message{};
    uint16_t length = 0;
    GetVariableRecord(messages(), r, &message, length, kMessageBufferLength);
    ASSERT_TRUE(StoreOk());
    const std::string text = std::string(texts[r - 1]) + char(kTextEnd);
    // The length counts the closing 26 as well: "one" is stored as the header plus 4 bytes, with a
    // TextLength of 4.
    EXPECT_EQ(length, kMessageHeaderLength + text.size()) << r;
    EXPECT_EQ(message.TextLength, text.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(message.MessageText), text.size()), text);
    EXPECT_EQ(message.Topic, "TOPIC " + std::string(texts[r - 1]));
    EXPECT_EQ(message.MailState, (r == 2 || r == 5) ? kOldMail : kCurrentMail);
    // Record 3 is mail of JONES, which the transfer must pass by; its entry was checked in the
    // index above.
    if (r != 3) {
      EXPECT_EQ(message.MailboxKey, moved);
      EXPECT_EQ(message.DestinationAddress, "020000");
    }
  }
  const auto* transfer = recorder.Find("Transferring Mail with new name, Please Wait...", 25, 3);
  ASSERT_NE(transfer, nullptr);
  EXPECT_EQ(transfer->Attr(25, 3), 0xF0);
  // The whole row is filled first and the text written over it from column 3, so columns 1 and 3
  // have different attributes.
  EXPECT_EQ(transfer->Attr(25, 1), 0x70);
  EXPECT_EQ(TheMailState().CurrentMailbox, moved);
  EXPECT_EQ(TheMailState().CurrentRecord, record);
}

TEST_F(MailboxUserTest, RenamingAUserWithOnlyOldMailMovesTheOldMail) {
  StoreUser("SMITH", "010000");
  // With no current mail, TransferMail's search under key 1 finds nothing, and its pass for key 2
  // must still run.
  StoreMessage(MakeMailboxKey("SMITH", "010000"), kOldMail, "old");
  SelectMailbox(MakeMailboxKey("SMITH", "010000"));
  host.keys.Text("SMYTHE\r\rN\r");
  Run([] { EditMailboxUser(false); });
  const std::string moved = MakeMailboxKey("SMYTHE", "010000");
  EXPECT_EQ(Entries(users(), kUserKey), (::mail::Entries{{moved, 1}}));
  EXPECT_EQ(Entries(messages(), kOldMailKey), (::mail::Entries{{moved, 1}}));
  EXPECT_EQ(UsedKeys(messages(), kCurrentMailKey), 0);
}

TEST_F(MailboxUserTest, ARenameOntoAKeyTakenElsewhereMeanwhileIsUndone) {
  const std::string smith = MakeMailboxKey("SMITH", "010000");
  const int32_t record = StoreUser("SMITH", "010000", "PW", true);
  StoreMessage(smith, kCurrentMail, "stays");
  SelectMailbox(smith);
  // Keys: 5 of the name, Enter, Enter, N; the hook runs at the confirmation.
  HookedKeyboard keyboard(host.keys, 9, [&] { StoreUser("JONES", "010000"); });
  platform::SetKeyboard(&keyboard);
  host.keys.Text("JONES\r\rN\r");
  Run([] { EditMailboxUser(false); });
  platform::SetKeyboard(&host.keys);
  // SMITH keeps record 1 under the old key, and the JONES stored by the other station has record
  // 2.
  EXPECT_EQ(Entries(users(), kUserKey), (::mail::Entries{{jones, 2}, {smith, record}}));
  const UserRecord user = StoredUser(record);
  EXPECT_EQ(user.MailboxKey, smith);
  // The dialog was answered with N, so EditUser had already written 0 here; a 1 shows that the
  // earlier record was put back and not just its key.
  EXPECT_EQ(user.ProtectMail, 1);
  // The duplicate is met before TransferMail is called, so the message never left its key.
  EXPECT_EQ(Entries(messages(), kCurrentMailKey), (::mail::Entries{{smith, 1}}));
  EXPECT_NE(recorder.Find("MAIL BOX NAME ALREADY EXISTS!", 17, 17), nullptr);
  EXPECT_EQ(TheMailState().CurrentMailbox, smith);
}

TEST_F(MailboxUserTest, AUserDeletedElsewhereMeanwhileIsNotEdited) {
  StoreUser("SMITH", "010000");
  SelectMailbox(MakeMailboxKey("SMITH", "010000"));
  // A key that no user has plays the part of a user deleted elsewhere. The dialog opens with GONE
  // and the key is not changed, so its duplicate search is skipped and the search in EditUser is
  // the one that fails.
  TheMailState().CurrentMailbox = MakeMailboxKey("GONE", "010000");
  host.keys.Text("\r\rN\r");
  Run([] { EditMailboxUser(false); });
  EXPECT_EQ(Entries(users(), kUserKey),
            (::mail::Entries{{MakeMailboxKey("SMITH", "010000"), 1}}));
  // The buffer held SMITH's record with the key changed to GONE, and CurrentRecord was still 1; a
  // write by that number would have spoiled this record.
  EXPECT_EQ(StoredUser(1).MailboxKey, MakeMailboxKey("SMITH", "010000"));
}

TEST_F(MailboxUserTest, DeletingAsksNothingAndTheMailWaitsForTheSameNameAgain) {
  StoreUser("ADAMS", "010000");
  const int32_t record = StoreUser("JONES", "010000");
  StoreMessage(jones, kCurrentMail, "kept");
  SelectMailbox(jones);
  const std::string before = host.Row(13);
  // No keys are queued, so the deletion has to finish without reading one.
  Run([] { DeleteMailboxUser(); });
  EXPECT_EQ(Entries(users(), kUserKey), (::mail::Entries{{MakeMailboxKey("ADAMS", "010000"), 1}}));
  EXPECT_EQ(UsedRecords(users()), 1);
  // The user's key and record are gone while the message keeps its entry, since DeleteMailboxUser
  // works on the user file alone.
  EXPECT_EQ(Entries(messages(), kCurrentMailKey), (::mail::Entries{{jones, 1}}));
  EXPECT_EQ(host.Row(13), before);
  // The record slot is free: the next user takes it back, and the mail of
  // the old key is the new user's mail.
  host.keys.Text("JONES\r\rN\r");
  Run([] { EditMailboxUser(true); });
  // JONES was record 2, and the new user gets number 2 again instead of 3.
  EXPECT_EQ(TheMailState().CurrentRecord, record);
  EXPECT_EQ(Entries(users(), kUserKey),
            (::mail::Entries{{MakeMailboxKey("ADAMS", "010000"), 1}, {jones, record}}));
}

}  // namespace
}  // namespace mail
