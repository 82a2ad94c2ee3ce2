// The mail list of one mailbox, its rows, its commands and the removal of
// a message.
#include "mail/mail_list.h"

#include <algorithm>
#include <optional>

#include "kit/record_browser.h"
#include "mail/browser_source.h"
#include "mail/calendar.h"
#include "mail/key_legend.h"
#include "mail/mail_state.h"
#include "mail/main_menu.h"
#include "mail/message_entry.h"
#include "mail/startup.h"
#include "mail/store_retry.h"
#include "mail/title.h"
#include "platform/screen.h"
#include "support/key_input.h"
#include "support/screen_windows.h"

namespace mail {
namespace {

using kit::RecordBrowser;

constexpr kit::BrowserWindow kListWindow = {
    .left = 6, .top = 8, .right = 73, .bottom = 22, .heading_row = true};
constexpr kit::BrowserColours kListColours = {.rows = 0x30, .frame = 0x30, .highlight = 0x60};
// A monochrome terminal shows every non-black background as reverse, so
// the bar of 0x60 would look like the rows of 0x30: there it is bright on
// black instead.
constexpr kit::BrowserColours kMonochromeListColours = {
    .rows = 0x30, .frame = 0x30, .highlight = 0x0F};
constexpr uint8_t kTitleAttr = 0x30, kMonochromeTitleAttr = 0x07;
constexpr int kHeadingRow = 7;
// Columns 6 to 73 of the list window make 73 - 6 + 1 = 68, so the heading spans the window's whole
// width; a change to the window's sides has to change this too.
constexpr size_t kHeadingWidth = 68;
constexpr size_t kRowWidth = 64;
constexpr uint8_t kCalendarColumn = 28, kCalendarRow = 11;

// The remove questions.
constexpr uint8_t kAskLeft = 5, kAskTop = 12, kAskRight = 34, kAskBottom = 14;
constexpr uint8_t kAskAttr = 0x74, kAskTextAttr = 0x70;
constexpr int kAskRow = 13;

// Waits for Y, N or Enter (upper-cased); true for N.
bool AnswerIsNo() {
  // Any other key, Esc included, is ignored and the wait goes on. Enter counts as yes, so two
  // Enters on a current message move it to the history.
  for (;;) {
    const support::KeyCode key = support::UpperCaseKey(support::ReadKeyCode());
    if (key == 'N') return true;
    if (key == 'Y' || key == support::kKeyEnter) return false;
  }
}

void Ask(std::string_view question, int column) {
  platform::TheScreen().FastWrite(question, kAskRow, column, kAskTextAttr);
}

// Whether the mailbox still has an entry of this kind.
bool AnyLeft(int16_t kind) {
  // kind serves directly as the key number of the message file. The record number found is dropped
  // and only the store status counts, so a search that ends in an error also reads as nothing
  // left.
  const FileBlock messages = TheMailState().MessageFile;
  int32_t record = 0;
  Repeat(messages, [&] { FindKey(messages, kind, record, TheMailState().CurrentMailbox.view()); });
  return StoreOk();
}

// The list and the commands share state.Message as the record buffer, so whatever reads a record
// there replaces what an earlier read left. The result is empty when the browser cannot be
// created, and the caller has to test for that.
std::optional<RecordBrowser> CreateList(StoreBrowserSource& source, int16_t kind) {
  MailProgramState& state = TheMailState();
  std::optional<RecordBrowser> list = RecordBrowser::Create(
      source, kListWindow, support::IsColorScreen() ? kListColours : kMonochromeListColours,
      &state.Message, sizeof state.Message);
  if (!list) return list;
  for (const MenuCommand& command : kMenuCommands) list->AddCommand(command.key, command.command);
  const std::string mailbox = state.CurrentMailbox.str();
  list->SetTitle((kind == kCurrentMailList ? " Current Messages for " : " Old Messages for ") +
                     mailbox + " ",
                 support::IsColorScreen() ? kTitleAttr : kMonochromeTitleAttr);
  list->SetRowBuilder([](const kit::BrowserEntry&, const void* record) {
    return FormatMessageRow(*static_cast<const MessageRecord*>(record));
  });
  list->SetHeadingWriter([] {
    std::string heading = " Message Date / Time         Topic / Subject";
    heading.resize(kHeadingWidth, ' ');
    platform::TheScreen().FastWrite(heading, kHeadingRow, kListWindow.left, HeadingColour());
  });
  list->SetNetworkRefresh(true);
  // Exactly this mailbox: a key that merely starts with it is another's.
  list->SetKeyRange(mailbox, mailbox);
  return list;
}

}  // namespace

std::string FormatMessageRow(const MessageRecord& message) {
  std::string row = "   " + DateText(message.DateTaken) + "  " +
                    TwelveHourText(message.TimeTaken.view()) + "   " + message.Topic.str();
  // Pads a short row and cuts a long one to exactly 64 characters; the topic stands last, so a
  // long topic loses its end.
  row.resize(kRowWidth, ' ');
  return row;
}

// Both questions are asked before the file is locked, so other stations do not wait on this user's
// answers. listed must describe the message as it was last read, because its identity decides
// under the lock whether the removal may go on.
RemoveOutcome RemoveMessage(int16_t kind, const ListedMessage& listed) {
  MailProgramState& state = TheMailState();
  support::OpenFramedWindow(true, kAskLeft, kAskTop, kAskRight, kAskBottom, kAskAttr, kAskAttr,
                            "");
  Ask("Are You Sure  [Y/N] (Y) ?", 8);
  if (AnswerIsNo()) return RemoveOutcome::kKept;
  bool move = false;
  // Only a current message can go to the history; from the old list move stays false and the
  // message is removed.
  if (kind == kCurrentMailList) {
    // These 26 characters from column 7 end at column 32, as do the 25 of the first question from
    // column 8, so the new text covers the old one completely.
    Ask("Move to History? [Y/N] (Y)", 7);
    move = !AnswerIsNo();
  }
  const FileBlock messages = state.MessageFile;
  MessageRecord& message = state.Message;
  const std::string mailbox = state.CurrentMailbox.str();
  const int32_t record = listed.record_number;
  // The lock spans the check and all writes, so no other station's change can fall between them.
  // Each way out from here on has to unlock.
  LockUntilGranted(messages);
  if (!StillAsRead(record, listed.identity)) {
    UnlockUntilDone(messages);
    return RemoveOutcome::kRefused;
  }
  // The read left the whole record's length in TextLength; the record is
  // written back with exactly the bytes read (a damaged one shorter than
  // its header with the header).
  const uint16_t length = std::max(listed.length_read, kMessageHeaderLength);
  // With 100 bytes read beyond the header, TextLength becomes 100. Without the lower bound on
  // length, a shorter record would make this difference negative and wrap it to a huge length.
  message.TextLength = static_cast<uint16_t>(length - kMessageHeaderLength);
  if (move) {
    // The old entry goes first and the new one comes last, so the message is never listed under
    // both keys. If the program stops in between, a rebuild enters the message by its stored
    // MailState.
    Repeat(messages, [&] { DeleteKey(messages, kCurrentMailKey, record, mailbox); });
    message.MailState = kOldMail;
    Repeat(messages, [&] { PutVariableRecord(messages, record, &message, length); });
    Repeat(messages, [&] { AddKey(messages, kOldMailKey, record, mailbox); });
  } else {
    // The record stays in the file, marked as removed, and the mark is written before the entry is
    // deleted. A stop between the two steps then leaves a record that a rebuild drops instead of
    // listing again.
    message.RecordStatus = kRemovedRecord;
    Repeat(messages, [&] { PutVariableRecord(messages, record, &message, length); });
    Repeat(messages, [&] { DeleteKey(messages, kind, record, mailbox); });
  }
  UnlockUntilDone(messages);
  return RemoveOutcome::kChanged;
}

void ReadMail(int16_t kind) {
  MailProgramState& state = TheMailState();
  const FileBlock messages = state.MessageFile;
  // An empty mailbox returns before the screen is saved or drawn on.
  if (!AnyLeft(kind)) return;
  support::ScreenSave save;
  support::SaveScreen(save);
  StoreBrowserSource source(messages, kind, StoreBrowserSource::Records::kVariable);
  std::optional<RecordBrowser> list = CreateList(source, kind);
  // The code below uses list unconditionally and so relies on FatalStop not returning.
  if (!list) FatalStop("");
  WriteKeyLegend({{"ESC", "Abort"},
                  {"RETURN", "Select"},
                  {"DELETE", "Remove Mail"},
                  {"F1", "Add New Mail"}});
  uint16_t command = kit::kBrowseNone;
  do {
    command = list->Run();
    ListedMessage listed;
    // The failure becomes a quit, so the loop still ends through the erase and the screen restore
    // below.
    if (list->Error() == kit::BrowserError::kSourceFailed) {
      platform::TheScreen().Window(1, 1, platform::kScreenColumns, platform::kScreenRows);
      support::ShowStatusBanner("Aborting");
      command = kit::kBrowseQuit;
    } else if (command != kit::kBrowseQuit) {
      const std::optional<kit::BrowserEntry> entry = list->Current();
      if (!entry) {
        // No rows: only taking a new message and the calendar need none.
        if (command != kCommandTakeMessage && command != kCommandCalendar) command = kit::kBrowseNone;
      } else {
        listed.record_number = entry->record_number;
        // Select found the entry again and read its record in full.
        if (command != kit::kBrowseSelect &&
            !ReadMessage(entry->record_number, listed.length_read)) {
          command = kit::kBrowseNone;
        }
        // Taken before any editing or question, so that a later save or removal can tell whether
        // another station has changed the message meanwhile.
        listed.identity = MessageIdentity::Of(state.Message);
      }
    }
    switch (command) {
      case kit::kBrowseSelect:
        // The rewrite runs only when the editor ends with save; a false result means the record
        // was not rewritten, and the user is told so.
        if (EditMessageText() == EditResult::kSave &&
            !RewriteMessage(listed.record_number, listed.identity)) {
          list->ShowMessage(kit::kTextRecordGone);
        }
        list->Reread();
        break;
      case kCommandTakeMessage:
        TakeMessage();
        list->Reread();
        break;
      case kCommandDelete: {
        const RemoveOutcome outcome = RemoveMessage(kind, listed);
        // This leaves the switch, not the loop: nothing was changed, so the list needs no reread.
        if (outcome == RemoveOutcome::kKept) break;
        if (outcome == RemoveOutcome::kRefused) list->ShowMessage(kit::kTextRecordGone);
        // Checked after a refusal too, since another station may have taken the last message; the
        // list then closes instead of standing empty.
        if (!AnyLeft(kind)) {
          command = kit::kBrowseQuit;
        } else {
          list->Reread();
        }
        break;
      }
      case kCommandCalendar:
        PopUpCalendar(kCalendarColumn, kCalendarRow);
        break;
      default:
        break;
    }
  } while (command != kit::kBrowseQuit);
  list->Erase();
  support::RestoreScreen(save);
}

}  // namespace mail
