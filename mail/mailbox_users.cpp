// The mailbox user dialog, adding, editing and deleting users, and the mail
// transfer of a renamed user.
#include "mail/mailbox_users.h"

#include <string>

#include "mail/configuration.h"
#include "mail/mail_records.h"
#include "mail/mail_state.h"
#include "mail/store_retry.h"
#include "platform/clock.h"
#include "platform/screen.h"
#include "store/files/status_codes.h"
#include "store/store.h"
#include "support/key_input.h"
#include "support/screen_windows.h"

namespace mail {
namespace {

using support::KeyCode;

// Takes a user's details at a dialog and carries them into the user file, moving the user's mail
// when the key changes. EditMailboxUser drives this: MailboxUserScreen fills the shared buffer
// state.User and returns a key, and only a confirming key leads on to AddUser or EditUser under
// the user file's lock. The dialog itself runs unlocked, so its test for a taken key can be out of
// date by then, and both helpers meet the case again as the store's duplicate-key error. A rename
// calls TransferMail with that lock held, so the user file is locked before the message file.
constexpr uint8_t kLabelColumn = 17;
constexpr uint8_t kFieldColumn = 42;
constexpr uint8_t kNameRow = 13;
constexpr uint8_t kAddressRow = 15;
constexpr uint8_t kLoginRow = 17;
constexpr uint8_t kProtectRow = 19;
constexpr uint8_t kPasswordRow = 21;
constexpr uint8_t kLabelAttr = 0x1E;
constexpr uint8_t kFieldAttr = 0x0F;
constexpr uint32_t kDuplicateMessageMs = 2300;

const support::KeySet kFieldCharacters = support::KeySet::Range(32, 127);
const support::KeySet kFieldExits = {support::kKeyEnter, support::kKeyEsc};

bool NetworkMode() { return StoreNetType() != 0; }

void ShowDuplicateName() {
  platform::TheScreen().FastWrite("MAIL BOX NAME ALREADY EXISTS!", kLoginRow, kLabelColumn, 0x0E);
  platform::TheClock().Delay(kDuplicateMessageMs);
}

// The 0 that MailboxUserScreen returns for nothing to store is none of these keys, so it counts as
// a refusal.
bool Confirmed(KeyCode key) { return key == support::kKeyEnter || key == 'Y' || key == 'y'; }

// Y or N, typed at the protect field; other keys are ignored.
bool AskProtect() {
  platform::Screen& screen = platform::TheScreen();
  screen.GotoXY(kFieldColumn, kProtectRow);
  screen.Write(" ");
  screen.GotoXY(kFieldColumn, kProtectRow);
  KeyCode key = 0;
  do {
    // Folding to upper case first lets the loop and the return value test for Y and N alone; a
    // typed y is shown as Y.
    key = support::UpperCaseKey(support::ReadKeyCode());
  } while (key != 'Y' && key != 'N');
  screen.Write(std::string(1, static_cast<char>(key)));
  return key == 'Y';
}

// Adds the user of the buffer; false when another station has added the
// same key meanwhile (the record is then taken back).
bool AddUser(int32_t& record) {
  MailProgramState& state = TheMailState();
  const FileBlock users = state.UserFile;
  // The record goes in first because its number is what the key entry has to point to.
  Repeat(users, [&] { AddRecord(users, record, &state.User); });
  if (!StoreOk()) return true;  // nothing was stored to take back
  Repeat(users, [&] { AddKey(users, kUserKey, record, state.User.MailboxKey.view()); });
  if (StoreError() != kDuplicateKey) return true;
  // The key now leads to the other station's record; without this delete, ours would stay in the
  // file with no key leading to it.
  Repeat(users, [&] { DeleteRecord(users, record); });
  return false;
}

// Rewrites the user found under old_key; false when the new key was taken
// by another station meanwhile (the old record and key are then put back).
bool EditUser(std::string_view old_key, const UserRecord& before, int32_t& record,
              bool& found) {
  MailProgramState& state = TheMailState();
  const FileBlock users = state.UserFile;
  const std::string new_key = state.User.MailboxKey.str();
  // Searched again under the lock: the record number comes from here and not from CurrentRecord,
  // which dates from before the dialog.
  Repeat(users, [&] { FindKey(users, kUserKey, record, old_key); });
  found = StoreOk();
  if (!found) return true;  // deleted at another station meanwhile
  // The record is rewritten before the key is settled, which is why a refused key needs the copy
  // in before put back as well as the old key entry.
  Repeat(users, [&] { PutRecord(users, record, &state.User); });
  // With the key unchanged, the index entry and the keys of the user's messages still fit, so
  // there is nothing to move.
  if (new_key == old_key) return true;
  Repeat(users, [&] { DeleteKey(users, kUserKey, record, old_key); });
  Repeat(users, [&] { AddKey(users, kUserKey, record, new_key); });
  if (StoreError() == kDuplicateKey) {
    Repeat(users, [&] { AddKey(users, kUserKey, record, old_key); });
    Repeat(users, [&] { PutRecord(users, record, &before); });
    return false;
  }
  // Comes after the duplicate test, so a rename that is undone leaves the mail where it was.
  TransferMail(old_key, new_key);
  return true;
}

}  // namespace

void EditMailboxUser(bool add) {
  MailProgramState& state = TheMailState();
  support::ScreenSave save;
  support::SaveScreen(save);

  std::string name;
  std::string old_key;
  if (add) {
    state.User = UserRecord{};
    state.User.DestinationAddress = DefaultDestinationAddress(TheConfiguration().SiteCode.view());
  } else {
    old_key = state.CurrentMailbox.str();
  }
  // The dialog edits state.User in place, so this copy has to be taken before it opens.
  const UserRecord before = state.User;

  if (Confirmed(MailboxUserScreen(add, old_key, name))) {
    const FileBlock users = state.UserFile;
    // Locked only after the dialog, so other stations are not held up while the user types.
    LockUntilGranted(users);
    int32_t record = 0;
    bool stored = true;
    bool unique = true;
    if (add) {
      unique = AddUser(record);
      stored = unique;
    } else {
      // Here stored first serves as EditUser's found flag: a user gone meanwhile gives unique true
      // and stored false, so no message is shown and the bar's mailbox is left alone.
      unique = EditUser(old_key, before, record, stored);
      stored = stored && unique;
    }
    // Released before the duplicate message, whose 2300 ms delay would otherwise keep other
    // stations waiting for the lock.
    UnlockUntilDone(users);
    if (!unique) ShowDuplicateName();
    if (stored) {
      // The whole key, so that of two users of one name the right one is
      // under the bar.
      state.CurrentMailbox = state.User.MailboxKey.view();
      state.CurrentRecord = record;
    }
  }
  support::RestoreScreen(save);
}

KeyCode MailboxUserScreen(bool add, std::string_view old_key, std::string& name) {
  platform::Screen& screen = platform::TheScreen();
  UserRecord& user = TheMailState().User;
  const FileBlock users = TheMailState().UserFile;

  screen.SetCursorShape(platform::CursorShape::kNormal);
  support::OpenFramedWindow(true, 15, 12, 65, 23, 0x71, 0x17, "[ Mail Box User ]");
  screen.FastWrite("Mailbox User Name     :", kNameRow, kLabelColumn, kLabelAttr);
  screen.FastWrite("Destination Address   :", kAddressRow, kLabelColumn, kLabelAttr);
  if (NetworkMode()) {
    screen.FastWrite("Network Login Name    :", kLoginRow, kLabelColumn, kLabelAttr);
  }
  screen.FastWrite("Protect Mail  [Y/N]   :", kProtectRow, kLabelColumn, kLabelAttr);
  screen.FastWrite("Protected Password    :", kPasswordRow, kLabelColumn, kLabelAttr);
  // Fields at absolute positions; RestoreScreen puts the caller's window back.
  screen.Window(1, 1, platform::kScreenColumns, platform::kScreenRows);
  screen.SetTextAttr(kFieldAttr);

  name = UserNameOf(old_key).substr(0, kUserNameLength);
  const KeyCode name_exit = support::EditField(name, kUserNameLength, kFieldColumn, kNameRow,
                                               kFieldCharacters, kFieldExits, true);
  // Only this field treats Esc as giving up. In the later fields it ends the entry as Enter does,
  // and refusing is left to the final question.
  if (name_exit == support::kKeyEsc || name.empty()) return 0;

  (void)support::EditField(user.DestinationAddress, kAddressLength, kFieldColumn, kAddressRow,
                           kFieldCharacters, kFieldExits, true);
  // Name and address together make the key, so JONES at 010000 and JONES at 020000 are two
  // mailboxes.
  const std::string key = MakeMailboxKey(name, user.DestinationAddress.view());
  user.MailboxKey = key;

  // An edit that leaves the key alone skips the search, which would find the user's own entry and
  // report it as a duplicate.
  if (add || key != old_key) {
    int32_t record = 0;
    Repeat(users, [&] { FindKey(users, kUserKey, record, key); });
    if (StoreOk()) {
      ShowDuplicateName();
      return 0;
    }
  }

  if (NetworkMode()) {
    (void)support::EditField(user.LoginName, kLoginNameLength, kFieldColumn, kLoginRow,
                             kFieldCharacters, kFieldExits, true);
  }

  user.ProtectMail = AskProtect() ? 1 : 0;
  // Answering N leaves the password in the buffer as it was, so it is stored again and is still
  // there if protection is turned on later.
  if (user.ProtectMail != 0) {
    (void)support::EditPassword(user.MailboxPassword, kMailboxPasswordLength, kFieldColumn,
                                kPasswordRow, kFieldCharacters, kFieldExits, true);
  }

  constexpr std::string_view kQuestion = "Is Information Correct  [Y/N] (Y) ?";
  screen.FastWrite(kQuestion, 22, 23, 0x70);
  // The question is 35 characters long from column 23, so it ends in column 57 and the cursor
  // waits in column 58.
  screen.GotoXY(23 + static_cast<int>(kQuestion.size()), 22);
  return support::ReadKeyCode();
}

void DeleteMailboxUser() {
  MailProgramState& state = TheMailState();
  const FileBlock users = state.UserFile;
  const std::string key = state.CurrentMailbox.str();
  support::ScreenSave save;
  support::SaveScreen(save);
  int32_t record = 0;
  Repeat(users, [&] { FindKey(users, kUserKey, record, key); });
  if (StoreOk()) {
    LockUntilGranted(users);
    // The search was made before the lock, so another station may have removed the entry since;
    // the record is touched only when this delete succeeds.
    Repeat(users, [&] { DeleteKey(users, kUserKey, record, key); });
    if (StoreOk()) {
      // Replaces the user buffer with the stored record, so the status is judged from the file and
      // not from what was read into the buffer earlier.
      Repeat(users, [&] { GetRecord(users, record, &state.User); });
      if (StoreOk() && state.User.RecordStatus == kLiveRecord) {
        Repeat(users, [&] { DeleteRecord(users, record); });
      }
    }
    UnlockUntilDone(users);
  }
  support::RestoreScreen(save);
}

void TransferMail(std::string_view old_key, std::string_view new_key) {
  MailProgramState& state = TheMailState();
  const FileBlock messages = state.MessageFile;
  platform::Screen& screen = platform::TheScreen();
  MessageRecord& message = state.Message;
  const UserRecord& user = state.User;

  // Other stations may read these messages; the rewrite is one change.
  LockUntilGranted(messages);
  for (const int16_t key_number : {kCurrentMailKey, kOldMailKey}) {
    int32_t record = 0;
    // Finds the first entry of old_key. A user with no mail under key 1 still gets key 2 searched.
    Repeat(messages, [&] { FindKey(messages, key_number, record, old_key); });
    if (!StoreOk()) continue;
    screen.FastFill(platform::kScreenColumns, ' ', 25, 1, 0x70);
    screen.FastWrite("Transferring Mail with new name, Please Wait...", 25, 3, 0xF0);
    screen.Present();  // seen while the transfer runs
    std::string key;
    do {
      uint16_t length = 0;
      Repeat(messages, [&] {
        GetVariableRecord(messages, record, &message, length, kMessageBufferLength);
      });
      message.MailboxKey = new_key;
      message.LoginName = user.LoginName.view();
      message.DestinationAddress = user.DestinationAddress.view();
      // Derived from the stored length and not from the old field. A record no longer than the
      // header gives 0, where the plain subtraction would go below zero.
      message.TextLength = length > kMessageHeaderLength ? length - kMessageHeaderLength : 0;
      Repeat(messages, [&] { PutVariableRecord(messages, record, &message, length); });
      Repeat(messages, [&] { DeleteKey(messages, key_number, record, old_key); });
      Repeat(messages, [&] { AddKey(messages, key_number, record, new_key); });
      // Resume after the entry just removed: (old key, this record).
      key = std::string(old_key);
      // Moved entries lie under new_key, so the walk does not meet them as old_key entries again.
      // With old_key entries for records 1, 4 and 6 the loop runs three times, then ends when
      // NextKey yields another key or fails.
      Repeat(messages, [&] { NextKey(messages, key_number, record, key); });
    } while (StoreOk() && key == old_key);
  }
  UnlockUntilDone(messages);
}

}  // namespace mail
