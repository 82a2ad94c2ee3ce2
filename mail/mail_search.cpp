// The data string search over one mailbox's current and old mail.
#include "mail/mail_search.h"

#include <string>

#include "mail/mail_state.h"
#include "mail/message_entry.h"
#include "mail/store_retry.h"
#include "mail/stored_message.h"
#include "mail/string_search.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "kit/record_browser.h"
#include "support/key_input.h"
#include "support/screen_windows.h"

namespace mail {
namespace {

constexpr uint8_t kWindowLeft = 15, kWindowTop = 22, kWindowRight = 65, kWindowBottom = 24;
constexpr uint8_t kWindowAttr = 0x17, kTitleAttr = 0x71, kLabelAttr = 0x1E, kFieldAttr = 0x70;
constexpr uint8_t kFieldColumn = 39, kFieldRow = 23;
const support::KeySet kFieldCharacters = support::KeySet::Range(32, 127);
const support::KeySet kFieldExits = {support::kKeyEnter, support::kKeyEsc};

constexpr int kBusyRow = 25;
constexpr uint8_t kBusyAttr = 0x70, kBusyTextAttr = 0xF0;

// One pass over the mailbox's entries of key_number.
void SearchPass(int16_t key_number, const StringSearch& search) {
  MailProgramState& state = TheMailState();
  const FileBlock messages = state.MessageFile;
  const std::string mailbox = state.CurrentMailbox.str();
  ShowSearching();
  // Saving a hit takes the lock, which may drop this key's cursor: the
  // next step then resumes from the entry at hand.
  SetResumeByKey(messages, key_number, true);
  int32_t record = 0;
  std::string key = mailbox;
  Repeat(messages, [&] { FindKey(messages, key_number, record, mailbox); });
  // With no entry under this key the pass ends here; the loop below needs a first record, and the
  // caller goes on to the next key.
  if (!StoreOk()) return;
  bool stop = false;
  do {
    uint16_t length = 0;
    // length limits the search to the bytes just read, so the remains of a longer record read
    // earlier into the same buffer cannot match. A record for which ReadMessage returns false is
    // passed over.
    if (ReadMessage(record, length) &&
        search.FoundIn(reinterpret_cast<const uint8_t*>(&state.Message), length)) {
      // Taken before the editor runs, because EditMessageText works on state.Message itself;
      // RewriteMessage needs the identity as it was read.
      const MessageIdentity read = MessageIdentity::Of(state.Message);
      if (EditMessageText() == EditResult::kSave && !RewriteMessage(record, read)) {
        ShowMailError(kit::kTextRecordGone);
      }
      ShowSearching();
      // KeyPressed comes first so that the search does not wait for a key. One waiting key is
      // consumed after a hit, and if it is not Esc it is dropped.
      if (platform::TheKeyboard().KeyPressed() && support::ReadKeyCode() == support::kKeyEsc) {
        stop = true;
      }
    }
    Repeat(messages, [&] { NextKey(messages, key_number, record, key); });
  } while (StoreOk() && !stop && key == mailbox);
}

}  // namespace

void ShowSearching() {
  platform::Screen& screen = platform::TheScreen();
  screen.FastFill(platform::kScreenColumns, 0, kBusyRow, 1, kBusyAttr);
  screen.FastWrite("Searching...", kBusyRow, 3, kBusyTextAttr);
  screen.Present();
}

void SearchMailbox() {
  MailProgramState& state = TheMailState();
  platform::Screen& screen = platform::TheScreen();
  support::ScreenSave save;
  support::SaveScreen(save);
  support::OpenFramedWindow(false, kWindowLeft, kWindowTop, kWindowRight, kWindowBottom,
                            kTitleAttr, kWindowAttr, "[ Data String Search ]");
  screen.FastWrite("Enter String to Find:", kFieldRow, 18, kLabelAttr);
  const int16_t first = state.CurrentMailCount > 0 ? kCurrentMailKey : kOldMailKey;
  // first is the old mail key only when there is no current mail, so a zero old count here means
  // an empty mailbox. The window is already drawn and has to be undone before returning.
  if (first == kOldMailKey && state.OldMailCount == 0) {
    support::RestoreScreen(save);
    return;
  }
  screen.Window(1, 1, platform::kScreenColumns, platform::kScreenRows);
  screen.SetTextAttr(kFieldAttr);
  screen.SetCursorShape(platform::CursorShape::kThick);
  std::string text;
  const support::KeyCode key = support::EditField(text, kSearchStringLength, kFieldColumn,
                                                  kFieldRow, kFieldCharacters, kFieldExits, true);
  screen.SetCursorShape(platform::CursorShape::kHidden);
  const StringSearch search(text);
  if (key != support::kKeyEsc && !text.empty()) {
    // With old mail only, one pass runs. With current mail both do, even if the old count is 0:
    // the second pass then finds no entry and returns. An Esc after a hit ends SearchPass, not
    // this loop.
    for (int16_t key_number = first; key_number <= kOldMailKey; ++key_number) {
      SearchPass(key_number, search);
    }
  }
  support::RestoreScreen(save);
}

}  // namespace mail
