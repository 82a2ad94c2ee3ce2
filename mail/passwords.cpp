// The password dialogs: master password check and assignment, mailbox
// password check.
#include "mail/passwords.h"

#include <string>

#include "mail/configuration.h"
#include "mail/mail_state.h"
#include "mail/sound_signals.h"
#include "mail/store_retry.h"
#include "platform/clock.h"
#include "platform/screen.h"
#include "support/key_input.h"
#include "support/screen_windows.h"
#include "support/station.h"

namespace mail {
namespace {

// A text attribute: the high digit 1 is the blue background, the low digit 14 the yellow
// foreground.
constexpr uint8_t kLabelAttr = 0x1E;
// The range starts at 32, so Enter (13) and Esc (27) can only end a field and never become part of
// a password.
const support::KeySet kPasswordCharacters = support::KeySet::Range(32, 127);
const support::KeySet kFieldExits = {support::kKeyEnter, support::kKeyEsc};
constexpr uint32_t kInvalidPasswordMs = 2300;

// Password fields are placed at absolute screen positions: the text window
// becomes the whole screen (RestoreScreen puts the dialog's caller's back).
std::string AskPassword(uint8_t max_len, uint8_t column, uint8_t row, uint8_t field_attr,
                        support::KeyCode* exit_key = nullptr) {
  platform::Screen& screen = platform::TheScreen();
  screen.Window(1, 1, platform::kScreenColumns, platform::kScreenRows);
  screen.SetTextAttr(field_attr);
  std::string value;
  const support::KeyCode key = support::EditPassword(value, max_len, column, row,
                                                     kPasswordCharacters, kFieldExits, true);
  // The text typed so far is returned whichever key ended the field, so a caller that must treat
  // Esc as a cancel has to pass exit_key and look at it.
  if (exit_key != nullptr) *exit_key = key;
  return value;
}

}  // namespace

bool CheckMasterPassword() {
  platform::Screen& screen = platform::TheScreen();
  support::ScreenSave save;
  support::SaveScreen(save);
  LoadConfiguration();
  // Taken only after the load, so the comparison uses the password now in the file and not one
  // left in memory.
  const std::string master = TheConfiguration().MasterPassword.str();
  bool granted = master.empty();
  if (!granted) {
    support::OpenFramedWindow(true, 32, 10, 53, 12, 0xE7, 0x74, "ENTER PASSWORD");
    screen.SetCursorShape(platform::CursorShape::kBlock);
    // No exit key is requested here: Esc submits the text typed so far, just as Enter does.
    granted = AskPassword(kMasterPasswordLength, 36, 11, 0x0F) == master;
    if (granted) {
      MasterPasswordRightSound();
    } else {
      MasterPasswordWrongSound();
    }
  }
  // Reached on both paths, because the screen was saved before it was known whether a password
  // would be asked for.
  support::RestoreScreen(save);
  return granted;
}

void AssignMasterPassword() {
  platform::Screen& screen = platform::TheScreen();
  support::ScreenSave save;
  support::SaveScreen(save);
  support::OpenFramedWindow(true, 21, 10, 59, 17, 0x71, 0x17, "[ Master Password Assignment ]");
  // Loaded before the change so that the save below starts from the file's present settings; an
  // older copy in memory could otherwise undo another station's changes.
  LoadConfiguration();
  screen.FastWrite("New Password:", 14, 28, kLabelAttr);
  screen.FastWrite("<ESC> to abort", 16, 34, kLabelAttr);
  screen.SetCursorShape(platform::CursorShape::kBlock);
  support::KeyCode key = 0;
  const std::string first = AskPassword(kMasterPasswordLength, 42, 14, 0x1F, &key);
  if (key == support::kKeyEnter) {
    // Its 16 characters fill columns 25 to 40 and so cover the 13 of "New Password:" at 28 to 40
    // completely; both labels end just before the field at 42.
    screen.FastWrite("Retype Password:", 14, 25, kLabelAttr);
    const std::string retype = AskPassword(kMasterPasswordLength, 42, 14, 0x1F, &key);
    // key now holds the exit of the retype, the first field's Enter having been checked above. Two
    // empty entries also agree and are saved.
    if (key == support::kKeyEnter && retype == first) {
      TheConfiguration().MasterPassword = first;
      SaveConfiguration();
    }
  }
  support::RestoreScreen(save);
}

bool CheckMailboxPassword() {
  MailProgramState& state = TheMailState();
  const FileBlock users = state.UserFile;
  int32_t record = 0;
  Repeat(users, [&] { FindKey(users, kUserKey, record, state.CurrentMailbox.view()); });
  // Reads only when the key was found; otherwise state.User keeps its earlier contents, and the
  // code below decides by them.
  if (StoreOk()) Repeat(users, [&] { GetRecord(users, record, &state.User); });

  const UserRecord& user = state.User;
  // Returns before the screen is saved, so there is nothing to restore on this path.
  if (user.ProtectMail == 0 || state.CurrentMailbox == state.UnlockedMailbox) return true;

  platform::Screen& screen = platform::TheScreen();
  support::ScreenSave save;
  support::SaveScreen(save);
  support::OpenFramedWindow(true, 25, 8, 55, 13, 0x50, 0x50, "[ Mail Box Password ]");
  AttentionBeep();
  screen.FastWrite("A password is required  to", 9, 27, 0x50);
  screen.FastWrite("gain access to this user's", 10, 27, 0x50);
  screen.FastWrite("mailbox information.", 11, 27, 0x50);
  std::string prompt = " Enter Password:";
  // Padded to 29, the prompt paints columns 26 to 54, the whole row between the frame sides at 25
  // and 55.
  prompt.resize(29, ' ');
  screen.FastWrite(prompt, 12, 26, kLabelAttr);
  screen.SetCursorShape(platform::CursorShape::kBlock);
  const bool granted =
      AskPassword(kMailboxPasswordLength, 43, 12, 0x1F) == user.MailboxPassword.view();
  if (granted) {
    // Only one mailbox is remembered: unlocking another replaces it, and the first asks again.
    state.UnlockedMailbox = state.CurrentMailbox.view();
  } else {
    support::Beep();
    screen.FastWrite("INVALID PASSWORD", 12, 26, 0x4E);
    // The wait must come before the restore, which takes the message off the screen.
    platform::TheClock().Delay(kInvalidPasswordMs);
  }
  support::RestoreScreen(save);
  return granted;
}

}  // namespace mail
