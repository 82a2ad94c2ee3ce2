// The main menu: the mailbox list, the function-key window, the mail
// counts, the command loop and the choice of the user functions.
#include "mail/main_menu.h"

#include <iterator>
#include <optional>
#include <string>
#include <utility>

#include "mail/calendar.h"
#include "mail/mail_list.h"
#include "mail/mail_records.h"
#include "mail/mail_report.h"
#include "mail/mail_search.h"
#include "mail/mail_state.h"
#include "mail/mailbox_users.h"
#include "mail/message_entry.h"
#include "mail/passwords.h"
#include "mail/purge.h"
#include "mail/sound_signals.h"
#include "mail/startup.h"
#include "mail/statistics.h"
#include "mail/store_retry.h"
#include "mail/title.h"
#include "platform/screen.h"
#include "mail/browser_source.h"
#include "store/store.h"
#include "support/screen_windows.h"
#include "support/station.h"

namespace mail {
namespace {

using kit::RecordBrowser;

// Menu window.
constexpr uint8_t kMenuLeft = 4, kMenuTop = 6, kMenuRight = 31, kMenuBottom = 17;
constexpr uint8_t kMenuTitleAttr = 0x1F;
constexpr uint8_t kMenuAttr = 0x43;
constexpr int kLegendColumn = 6;
constexpr int kLegendFirstRow = 7;
constexpr uint8_t kKeyBright = 0x4E, kWordBright = 0x4F;
constexpr uint8_t kKeyDimmed = 0x46, kWordDimmed = 0x47;

// User information window.
constexpr uint8_t kInfoLeft = 4, kInfoTop = 20, kInfoRight = 31, kInfoBottom = 23;
constexpr uint8_t kInfoAttr = 0x3E;
constexpr int kLabelColumn = 8;
constexpr int kCountColumn = 19;
constexpr uint8_t kCountWidth = 5;
constexpr uint8_t kCountAttr = 0x30;
constexpr int kCurrentCountRow = 21;  // the old mail count is one row lower

// Mailbox list.
constexpr kit::BrowserWindow kListWindow = {
    .left = 47, .top = 7, .right = 73, .bottom = 21, .heading_row = true};
constexpr kit::BrowserColours kListColours = {
    .rows = 0x70, .frame = 0x70, .highlight = 0x8F};
constexpr int kHeadingRow = 6;
// The heading is 25 characters and the list 27 columns wide (47 to 73), so the heading writer puts
// (27 - 25) / 2 = 1 space before it and pads the rest.
constexpr std::string_view kHeading = "MailBox  User     Address";
// The lowest and highest character values, repeated over the range key's length, make the two ends
// of the key range, so that the list takes in all users.
constexpr char kLowestKeyCharacter = '\x00';
constexpr char kHighestKeyCharacter = '\xFF';
constexpr size_t kRangeKeyLength = 30;

// Calendar position for Alt-C.
constexpr uint8_t kCalendarColumn = 5, kCalendarRow = 9;

// Select Function window.
constexpr uint8_t kSelectLeft = 47, kSelectTop = 6, kSelectRight = 69, kSelectBottom = 12;
constexpr uint8_t kSelectTitleAttr = 0x3E;
constexpr uint8_t kSelectAttr = 0x30;
constexpr uint8_t kChosenAttr = 0x03;
constexpr uint8_t kChosenLeft = 16, kChosenRight = 17;  // the two pointing triangles
// The order must match kSelectAdd, kSelectEdit and kSelectDelete: SelectUserFunction returns the
// position in this array plus one as the choice.
constexpr std::string_view kSelectItems[] = {
    "  Add New User   ", "   Edit  User    ", "  Delete  User   "};

// No users window.
constexpr uint8_t kNoUsersLeft = 25, kNoUsersTop = 6, kNoUsersRight = 55, kNoUsersBottom = 11;
constexpr uint8_t kNoUsersAttr = 0x3E;
constexpr uint8_t kNoUsersTextAttr = 0x30;
constexpr std::string_view kNoUsersLines[] = {
    " No mailbox users have been", " established.  Create Mail-",
    " box users or  press ESCAPE", " to abort."};

// One row of the function-key window. Key and word are kept apart because they are drawn in
// different colours, and bright_when names the mail that must exist for the row to be bright.
struct LegendLine {
  std::string_view key;
  std::string_view word;
  enum { kAlways, kCurrentMail, kOldMail, kAnyMail } bright_when;
};
// The ten lines fill rows 7 to 16, just inside the frame on rows 6 and 17, so another line needs a
// taller window. Each key is padded to five characters, which makes the words start in one column.
constexpr LegendLine kLegendLines[] = {
    {"F1   ", " Enter Message", LegendLine::kAlways},
    {"F2   ", " View Current Mail", LegendLine::kCurrentMail},
    {"F3   ", " Print Current Mail", LegendLine::kCurrentMail},
    {"F4   ", " View Old Mail", LegendLine::kOldMail},
    {"F5   ", " Find Data String", LegendLine::kAnyMail},
    {"F6   ", " Statistical Info", LegendLine::kAlways},
    {"F7   ", " Edit Password", LegendLine::kAlways},
    {"F8   ", " Purge Mail Files", LegendLine::kAlways},
    {"Ins  ", " Add/Edit Mail Users", LegendLine::kAlways},
    {"Alt-C", " Calendar", LegendLine::kAlways},
};

// Reads the counts from the shared mail state, so it is only as fresh as the last CountMailboxMail
// or ForgetCurrentMailbox.
bool IsBright(const LegendLine& line) {
  const MailProgramState& state = TheMailState();
  switch (line.bright_when) {
    case LegendLine::kAlways: return true;
    case LegendLine::kCurrentMail: return state.CurrentMailCount > 0;
    case LegendLine::kOldMail: return state.OldMailCount > 0;
    case LegendLine::kAnyMail: return state.CurrentMailCount > 0 || state.OldMailCount > 0;
  }
  return true;
}

// A failed count gives 0, just as an empty file does, so MainMenu then takes the first-user path.
int32_t UsedUsers() {
  const FileBlock users = TheMailState().UserFile;
  int32_t count = 0;
  Repeat(users, [&] { count = UsedKeys(users, kUserKey); });
  return StoreOk() ? count : 0;
}

// The entries of exactly mailbox_key under one key of the message file.
int32_t CountEntries(int16_t key_number, std::string_view mailbox_key) {
  const FileBlock messages = TheMailState().MessageFile;
  int32_t record = 0;
  Repeat(messages, [&] { FindKey(messages, key_number, record, mailbox_key); });
  // A mailbox without mail under this key ends here with 0, and so does a failed search.
  if (!StoreOk()) return 0;
  // The entry FindKey stopped on is the first one. With two messages, one NextKey brings the same
  // key and raises the count to 2, and the next brings another key or fails and ends the loop.
  int32_t count = 1;
  for (;;) {
    std::string key;
    NextKey(messages, key_number, record, key);
    // Nothing was counted on this pass, so the step to the next key is simply tried again.
    if (!files_ok(messages)) continue;
    // Equal keys stand together in key order, so the first different key ends the run. A store
    // status that is not good, such as at the end of the file, ends it too.
    if (!StoreOk() || key != mailbox_key) break;
    ++count;
  }
  return count;
}

// The number is set to a fixed width of five, so a shorter count overwrites all digits of a longer
// one.
void WriteCount(int row, int32_t count) {
  platform::TheScreen().FastWrite(support::NumberText(count, kCountWidth), row, kCountColumn,
                                  kCountAttr);
}

// The list found no rows: no mailbox is under the bar, so no function may
// work on the one that stood there before.
void ForgetCurrentMailbox() {
  MailProgramState& state = TheMailState();
  // The empty mailbox key is what RunMailFunction tests before it does any work.
  state.CurrentMailbox = "";
  state.CurrentRecord = 0;
  state.User = UserRecord{};
  state.CurrentMailCount = 0;
  state.OldMailCount = 0;
  WriteCount(kCurrentCountRow, 0);
  WriteCount(kCurrentCountRow + 1, 0);
  // Has to follow the zeroed counts, since the legend takes its brightness from them; F2 to F5
  // turn dim here.
  DrawMenuLegend();
}

// The bar's row as the menu's mailbox, and unless the command is select
// its user record read again; false when that read failed.
bool TakeCurrentRow(RecordBrowser& list, uint16_t command) {
  MailProgramState& state = TheMailState();
  const std::optional<kit::BrowserEntry> entry = list.Current();
  // Without a row there is nothing to read. That is no failure, so the command goes on with the
  // state unchanged.
  if (!entry) return true;
  state.CurrentMailbox = entry->key;
  state.CurrentRecord = entry->record_number;
  if (command == kit::kBrowseSelect) return true;
  bool read = false;
  // The list works from keys alone, so the full user record must be fetched here before a password
  // check or a dialog relies on it.
  Repeat(state.UserFile, [&] { read = list.ReadCurrentRecord(); });
  return read;
}

void RunUserFunction(RecordBrowser& list) {
  switch (SelectUserFunction()) {
    // Adding is the one choice that asks for no master password.
    case kSelectAdd:
      EditMailboxUser(true);
      break;
    case kSelectEdit:
      if (CheckMasterPassword()) EditMailboxUser(false);
      break;
    case kSelectDelete:
      if (CheckMasterPassword()) DeleteMailboxUser();
      break;
    default:
      break;
  }
  // The dialogs may have changed the current mailbox, so the bar is placed from the state and not
  // from the row it was on. After Esc or a refused password the state still names the old row.
  const MailProgramState& state = TheMailState();
  list.PlaceBar(state.CurrentMailbox.str(), state.CurrentRecord);
}

// Runs one of the mail functions on the mailbox under the bar, then counts
// its mail again, so the counts and the legend show what the function did.
void RunMailFunction(uint16_t command) {
  MailProgramState& state = TheMailState();
  // With no row under the bar there is no mailbox to work on.
  if (state.CurrentMailbox.empty()) return;
  switch (command) {
    case kCommandTakeMessage:
      TakeMessage();
      break;
    case kCommandReadCurrent:
      // A refused password skips only the reading; the mail is still counted again below.
      if (CheckMailboxPassword()) ReadMail(kCurrentMailList);
      break;
    case kCommandReadOld:
      if (CheckMailboxPassword()) ReadMail(kOldMailList);
      break;
    case kCommandSearch:
      if (CheckMailboxPassword()) SearchMailbox();
      break;
    default:
      return;
  }
  CountMailboxMail(state.CurrentMailbox.view());
}

// Acts on one command of the list.
void RunCommand(RecordBrowser& list, uint16_t command) {
  switch (command) {
    case kCommandTakeMessage:
    case kCommandReadCurrent:
    case kCommandReadOld:
    case kCommandSearch:
      RunMailFunction(command);
      break;
    case kCommandPrintCurrent:
      if (CheckMailboxPassword()) PrintMailbox();
      break;
    case kCommandStatistics:
      ShowStatistics();
      break;
    case kCommandPurge:
      if (CheckMasterPassword()) PurgeMailFiles();
      break;
    case kCommandMasterPassword:
      if (CheckMasterPassword()) AssignMasterPassword();
      break;
    // Returns before the Reread below, because RunUserFunction has already placed the bar itself.
    case kCommandUsers:
      RunUserFunction(list);
      return;
    case kCommandCalendar:
      PopUpCalendar(kCalendarColumn, kCalendarRow);
      break;
    default:  // Del, Enter (select) and a cancelled command do nothing
      break;
  }
  // Runs for the do-nothing commands as well, so the list is read again before the next key wait.
  list.Reread();
}

}  // namespace

// The list is given the address of the shared state.User as its record buffer, so a record it
// reads becomes the menu's current user without a copy. The callbacks set here keep the counts in
// step with the bar.
RecordBrowser SetUpMailboxList(kit::BrowserSource& source) {
  MailProgramState& state = TheMailState();
  std::optional<RecordBrowser> list =
      RecordBrowser::Create(source, kListWindow, kListColours, &state.User, sizeof(state.User));
  if (!list) FatalStop("Problem Initializing User areas....");
  for (const MenuCommand& command : kMenuCommands) list->AddCommand(command.key, command.command);
  // Uses only the entry's key, as it must while the list is set to keys only and has no record at
  // hand.
  list->SetRowBuilder([](const kit::BrowserEntry& entry, const void*) {
    return " " + entry.key;
  });
  list->SetHeadingWriter([] {
    const int width = kListWindow.right - kListWindow.left + 1;
    const size_t before = (width - kHeading.size()) / 2;
    std::string heading = std::string(before, ' ') + std::string(kHeading);
    heading.resize(width, ' ');
    platform::TheScreen().FastWrite(heading, kHeadingRow, kListWindow.left, HeadingColour());
  });
  list->SetMoveProcedure([](const kit::BrowserEntry& entry) { CountMailboxMail(entry.key); });
  list->SetKeysOnly(true);
  list->SetNetworkRefresh(true);
  list->SetKeyRange(std::string(kRangeKeyLength, kLowestKeyCharacter),
                    std::string(kRangeKeyLength, kHighestKeyCharacter));
  // The list sits inside an optional, so it has to be moved out explicitly; returning *list alone
  // would ask for a copy.
  return std::move(*list);
}

void ShowNoUsers() {
  AttentionBeep();
  support::OpenFramedWindow(true, kNoUsersLeft, kNoUsersTop, kNoUsersRight, kNoUsersBottom, 0,
                            kNoUsersAttr, "");
  platform::Screen& screen = platform::TheScreen();
  // Limits the output to the inside of the frame, so that WriteLn starts each line at column 26
  // and not at the screen's edge.
  screen.Window(kNoUsersLeft + 1, kNoUsersTop + 1, kNoUsersRight - 1, kNoUsersBottom + 1);
  screen.SetTextAttr(kNoUsersTextAttr);
  for (std::string_view line : kNoUsersLines) screen.WriteLn(line);
  // Back to the whole screen, or later window-relative output would land inside this box.
  screen.Window(1, 1, platform::kScreenColumns, platform::kScreenRows);
}

// Draws the frame and labels only. The figures beside them come from WriteCount, at column 19 of
// the same two rows.
void ShowUserInfo() {
  support::OpenFramedWindow(false, kInfoLeft, kInfoTop, kInfoRight, kInfoBottom, kInfoAttr,
                            kInfoAttr, "[ Mail Box  - User Info ]");
  platform::Screen& screen = platform::TheScreen();
  screen.FastWrite("New Mail:", kCurrentCountRow, kLabelColumn, kInfoAttr);
  screen.FastWrite("Old Mail:", kCurrentCountRow + 1, kLabelColumn, kInfoAttr);
}

void DrawMenuLegend() {
  platform::Screen& screen = platform::TheScreen();
  int row = kLegendFirstRow;
  for (const LegendLine& line : kLegendLines) {
    const bool bright = IsBright(line);
    screen.FastWrite(line.key, row, kLegendColumn, bright ? kKeyBright : kKeyDimmed);
    // The word follows the five-character key directly: column 6 + 5 = 11.
    screen.FastWrite(line.word, row, kLegendColumn + static_cast<int>(line.key.size()),
                     bright ? kWordBright : kWordDimmed);
    ++row;
  }
}

// Both counts must be in the state before the legend is drawn: F5 depends on either of them, F2
// and F3 on the first, F4 on the second.
void CountMailboxMail(std::string_view mailbox_key) {
  MailProgramState& state = TheMailState();
  state.CurrentMailCount = CountEntries(kCurrentMailKey, mailbox_key);
  WriteCount(kCurrentCountRow, state.CurrentMailCount);
  state.OldMailCount = CountEntries(kOldMailKey, mailbox_key);
  WriteCount(kCurrentCountRow + 1, state.OldMailCount);
  DrawMenuLegend();
}

// Redraws all items after every key, so the highlight moves without separate code to erase the old
// one.
int SelectUserFunction() {
  support::ScreenSave save;
  support::SaveScreen(save);
  support::OpenFramedWindow(true, kSelectLeft, kSelectTop, kSelectRight, kSelectBottom,
                            kSelectTitleAttr, kSelectAttr, "Select Function");
  platform::Screen& screen = platform::TheScreen();
  const int items = static_cast<int>(std::size(kSelectItems));
  int choice = kSelectEdit;
  support::KeyCode key = 0;
  do {
    for (int item = 1; item <= items; ++item) {
      const std::string_view text = kSelectItems[item - 1];
      const int row = kSelectTop + 1 + item;  // window rows 2-4
      const int column = kSelectLeft + 2;     // window column 2
      if (item == choice) {
        screen.FastWrite(std::string(1, char(kChosenLeft)) + std::string(text) +
                             std::string(1, char(kChosenRight)),
                         row, column, kChosenAttr);
      } else {
        // Spaces stand in for the triangles, which keeps each row 19 characters wide and wipes the
        // markers when the choice moves away.
        screen.FastWrite(" " + std::string(text) + " ", row, column, kSelectAttr);
      }
    }
    key = support::ReadKeyCode();
    // Choices run from 1 to 3: Down on 3 goes to 1, and Up on 1 goes to 3. Other keys leave the
    // choice alone and only cause a redraw.
    if (key == support::kKeyDown) choice = choice == items ? 1 : choice + 1;
    if (key == support::kKeyUp) choice = choice == 1 ? items : choice - 1;
  } while (key != support::kKeyEnter && key != support::kKeyEsc);
  // Takes the window away before the caller opens a password window or dialog.
  support::RestoreScreen(save);
  return key == support::kKeyEsc ? kSelectNothing : choice;
}

void MainMenu() {
  MailProgramState& state = TheMailState();
  // Cleared first, so that the PlaceBar below gets a key only when the first-user dialog has
  // stored one.
  state.CurrentMailbox = "";
  state.CurrentRecord = 0;
  if (UsedUsers() == 0) {
    ShowNoUsers();
    EditMailboxUser(true);
    // The dialog's outcome is judged by the file itself: still no user means that the operator
    // gave up, and the menu is never drawn.
    if (UsedUsers() == 0) return;
    ShowTitle();
  }
  // Declared before the list, so it is destroyed after it; the list needs its source for as long
  // as it lives.
  StoreBrowserSource source(state.UserFile, kUserKey);
  RecordBrowser list = SetUpMailboxList(source);
  support::OpenFramedWindow(false, kMenuLeft, kMenuTop, kMenuRight, kMenuBottom, kMenuTitleAttr,
                            kMenuAttr, "[ MENU OPTIONS ]");
  ShowUserInfo();
  DrawMenuLegend();
  // The user just stored by the first-user dialog is under the bar.
  list.PlaceBar(state.CurrentMailbox.str(), state.CurrentRecord);
  uint16_t command = kit::kBrowseNone;
  do {
    platform::TheScreen().SetCursorShape(platform::CursorShape::kHidden);
    command = list.Run();
    // An empty list is not fatal. The command is kept and still runs below, so Ins can add a user
    // while the mail functions find no mailbox.
    if (list.Error() == kit::BrowserError::kNoRows) {
      ForgetCurrentMailbox();
    } else if (list.Error() != kit::BrowserError::kNone) {
      // The banner belongs on row 1, not in the last window drawn.
      platform::TheScreen().Window(1, 1, platform::kScreenColumns, platform::kScreenRows);
      support::ShowStatusBanner("Aborting");
      command = kit::kBrowseQuit;
    } else if (command != kit::kBrowseQuit) {
      // When the user record could not be read, the command is dropped, so no function works with
      // another user's data. RunCommand then only reads the list again.
      if (!TakeCurrentRow(list, command)) command = kit::kBrowseNone;
      DrawMenuLegend();
    }
    if (command != kit::kBrowseQuit) RunCommand(list, command);
  } while (command != kit::kBrowseQuit);
  list.Erase();
}

}  // namespace mail
