// Taking a message, the topic and taken-by windows, and the message editor
// with its legend, status line, error window and caution window.
#include "mail/message_entry.h"

#include <algorithm>
#include <optional>
#include <string>

#include "mail/calendar.h"
#include "mail/configuration.h"
#include "mail/key_legend.h"
#include "mail/mail_report.h"
#include "mail/mail_state.h"
#include "mail/store_retry.h"
#include "platform/keyboard.h"
#include "platform/program.h"
#include "platform/screen.h"
#include "support/key_input.h"
#include "support/netware_services.h"
#include "support/screen_windows.h"
#include "support/station.h"

namespace mail {
namespace {

using platform::TheScreen;

// The information windows.
constexpr uint8_t kInfoLeft = 15, kInfoRight = 65;
// The operator window opens on row 11, the last row of the topic window (9 to 11), so it covers
// only that bottom edge and the topic typed on row 10 stays in view.
constexpr uint8_t kTopicTop = 9, kOperatorTop = 11;  // each three rows high
constexpr uint8_t kInfoAttr = 0x70, kInfoTitleAttr = 0x71, kInfoLabelAttr = 0x71;
constexpr uint8_t kLabelColumn = 17;
constexpr uint8_t kTopicColumn = 24, kTopicWidth = 40;
constexpr uint8_t kTakenByColumn = 27, kTakenByWidth = 12;
const support::KeySet kFieldCharacters = support::KeySet::Range(32, 127);
const support::KeySet kInfoFieldExits = {support::kKeyEnter, support::kKeyEsc, support::kKeyF1};

// The editor.
constexpr kit::MemoColours kEditorColours = {.text = 0x1F, .frame = 0x1F};
constexpr uint8_t kHeaderAttr = 0x1E;
// Run returns these values for the keys bound in EditMessageText. The loop there tells commands
// apart by value alone, so each has to differ from the others and from the kit's own commands.
constexpr uint16_t kEditorSave = 10;
constexpr uint16_t kEditorPrint = 11;
constexpr uint16_t kEditorInformation = 12;
constexpr uint16_t kEditorCalendar = 13;
constexpr uint8_t kCalendarColumn = 28, kCalendarRow = 11;

// Status line and changed mark.
constexpr int kStatusRow = 5, kStatusColumn = 48;
// One row below and one column left of the text area in kEditorWindow (bottom 23, left 6), so
// these move with it.
constexpr int kChangedRow = 24, kChangedColumn = 5;
constexpr uint8_t kChangedMark = 15;
constexpr uint8_t kChangedAttr = 0x1F;
// The percent counts against the buffer less two bytes, as the kit's own
// gauge does: a full buffer shows 100.
constexpr uint32_t kPercentBase = kMaxTextLength - 2;

// The error window.
constexpr uint8_t kErrorAttr = 0x4E, kErrorMessageAttr = 0x4F, kErrorPromptAttr = 0x47;

// The caution window.
constexpr uint8_t kCautionLeft = 10, kCautionTop = 10, kCautionRight = 70, kCautionBottom = 15;
constexpr uint8_t kCautionAttr = 0x74, kCautionTextAttr = 0x70;
constexpr int kCautionTextColumn = 13;

// Writes text centred on the screen width.
void WriteCentred(std::string_view text, int row, uint8_t attribute) {
  // The 43-character error title on 80 columns gives 37 / 2 + 1 = 19. A text wider than the screen
  // would give a column below 1, which the max below turns into 1.
  const int column = (platform::kScreenColumns - static_cast<int>(text.size())) / 2 + 1;
  TheScreen().FastWrite(text, row, std::max(column, 1), attribute);
}

// A number left-justified in three characters; of a longer one only its
// first three are shown.
std::string LeftJustified3(int number) {
  std::string text = std::to_string(number);
  // One resize both pads and cuts: 7 becomes "7  " and 1234 becomes "123". The constant width
  // keeps the status line the same length, so a new one fully covers the last.
  text.resize(3, ' ');
  return text;
}

// The field at absolute screen positions: the text window becomes the
// whole screen (RestoreScreen puts the caller's back).
template <size_t N>
void EditInformationField(PString<N>& value, uint8_t width, uint8_t column, uint8_t row) {
  platform::Screen& screen = TheScreen();
  screen.Window(1, 1, platform::kScreenColumns, platform::kScreenRows);
  screen.SetTextAttr(kInfoAttr);
  (void)support::EditField(value, width, column, row, kFieldCharacters, kInfoFieldExits, true);
}

}  // namespace

// The record in the mail state is the working buffer throughout: both edit functions take no
// arguments and change it in place. Whatever it held before is lost, and after a quit it still
// holds the abandoned message, though the file is untouched.
void TakeMessage() {
  MailProgramState& state = TheMailState();
  support::ScreenSave save;
  support::SaveScreen(save);
  MessageRecord& message = state.Message;
  // The stored record is the raw bytes of this buffer, so clearing it first keeps remains of an
  // earlier message out of fields that are not set below.
  message = MessageRecord{};
  message.MailboxKey = state.CurrentMailbox.view();
  message.DestinationAddress = state.User.DestinationAddress.view();
  message.DateTaken = TodayDayNumber();
  message.TimeTaken = NowTimeText();
  // An empty text is one end byte, not zero bytes. Saved unchanged, it has TextLength 1 and makes
  // a record of 177 bytes.
  message.MessageText[0] = kTextEnd;
  message.MailState = kCurrentMail;
  message.LoginName = state.User.LoginName.view();
  // This comes before the editor because the editor's bottom header is built from Topic when it
  // opens.
  EditMessageInformation();
  if (EditMessageText() == EditResult::kSave) {
    const FileBlock messages = state.MessageFile;
    // TextLength already counts the end byte: "Hello", a line end and "World" make 12 + 1 = 13, so
    // 189 bytes are stored and the unused rest of the text buffer is not.
    const auto length = static_cast<uint16_t>(message.TextLength + kMessageHeaderLength);
    LockUntilGranted(messages);
    // AddVariableRecord fills in the record number and AddKey then needs it, so the record must go
    // in before its key. One lock spans both steps.
    int32_t record = 0;
    Repeat(messages, [&] { AddVariableRecord(messages, record, &message, length); });
    Repeat(messages,
           [&] { AddKey(messages, kCurrentMailKey, record, message.MailboxKey.view()); });
    UnlockUntilDone(messages);
    // The notice waits until the record and key are in and the lock is released, so the message is
    // there to be found and the file is not held during the network request.
    if (!message.LoginName.empty()) {
      support::SendNewMailNotice(message.LoginName.view(), TheConfigurationBlock.BlockId.view());
    }
  }
  support::RestoreScreen(save);
}

// Serves both a new message and F5 inside the editor. Typing goes straight into the shared record,
// and the one saved screen covers both windows.
void EditMessageInformation() {
  MessageRecord& message = TheMailState().Message;
  platform::Screen& screen = TheScreen();
  support::ScreenSave save;
  support::SaveScreen(save);
  support::OpenFramedWindow(true, kInfoLeft, kTopicTop, kInfoRight, kTopicTop + 2,
                            kInfoTitleAttr, kInfoAttr, "[ Message Information ]");
  screen.FastWrite("Topic:", kTopicTop + 1, kLabelColumn, kInfoLabelAttr);
  screen.SetCursorShape(platform::CursorShape::kThick);
  EditInformationField(message.Topic, kTopicWidth, kTopicColumn, kTopicTop + 1);
  support::OpenFramedWindow(true, kInfoLeft, kOperatorTop, kInfoRight, kOperatorTop + 2,
                            kInfoTitleAttr, kInfoAttr, "[ Operator Information ]");
  screen.FastWrite("Taken By:", kOperatorTop + 1, kLabelColumn, kInfoLabelAttr);
  EditInformationField(message.TakenBy, kTakenByWidth, kTakenByColumn, kOperatorTop + 1);
  screen.SetCursorShape(platform::CursorShape::kHidden);
  support::RestoreScreen(save);
}

EditResult EditMessageText() {
  MessageRecord& message = TheMailState().Message;
  platform::Screen& screen = TheScreen();
  support::ScreenSave save;
  support::SaveScreen(save);
  kit::MemoStatus status = kit::MemoStatus::kOk;
  // The editor works directly in MessageText, so no copy back is needed: F3 prints from that
  // buffer and TakeMessage stores from it.
  std::optional<kit::MemoEditor> editor = kit::MemoEditor::Create(
      message.MessageText, kMaxTextLength, kEditorWindow, kEditorColours, status);
  // Everything after this block dereferences editor, so it depends on EndProgram not returning.
  if (!editor) {
    const std::string words =
        "Failed to Initialize Memo.  Status = " + std::to_string(static_cast<int>(status));
    screen.WriteLn(words);
    platform::AddLastWords(words);
    platform::EndProgram(0);
  }
  editor->AddScrollBar();
  editor->SetHeader(kit::HeaderPlace::kTopLeft, " Mailbox: " + message.MailboxKey.str() + " ",
                    kHeaderAttr);
  // The header text is put together once, here. A topic changed later with F5 is stored, but this
  // edge goes on showing the earlier one.
  editor->SetHeader(kit::HeaderPlace::kBottomCentre, " Topic: " + message.Topic.str() + " ",
                    kHeaderAttr);
  editor->SetJoinOnDelete(true);
  editor->SetStatusProcedure(ShowEditorStatus);
  editor->SetErrorProcedure(ShowMailError);
  editor->AddCommand(support::kKeyF1, kEditorSave);
  editor->AddCommand(support::kKeyF3, kEditorPrint);
  editor->AddCommand(support::kKeyF5, kEditorInformation);
  editor->AddCommand(support::kKeyAltC, kEditorCalendar);
  WriteKeyLegend({{"ESC", "Abort"}, {"F1", "Save"}, {"F3", "Print"}, {"F5", "Edit Topic"}});
  uint16_t command = kit::kMemoNone;
  for (;;) {
    // Printing, the information windows and the calendar each come back here to resume the same
    // editor. Only a save or an accepted quit leaves the loop.
    command = editor->Run();
    if (command == kEditorSave) break;
    if (command == kEditorPrint) {
      PrintEditorText(message.MessageText, editor->TextLength());
    } else if (command == kEditorInformation) {
      EditMessageInformation();
    } else if (command == kEditorCalendar) {
      PopUpCalendar(kCalendarColumn, kCalendarRow);
    } else if (command == kit::kMemoQuit) {
      // The caution appears only if the text has changed; a refusal falls through to the next Run
      // with the text kept.
      if (!editor->Changed() || ConfirmAbandonChanges()) break;
    }
  }
  // Read while the editor is still up, before Erase. TakeMessage works out the record length from
  // this value.
  message.TextLength = static_cast<uint16_t>(editor->TextLength());
  editor->Erase();
  support::RestoreScreen(save);
  return command == kEditorSave ? EditResult::kSave : EditResult::kQuit;
}

void ShowEditorStatus(const kit::MemoEditor& editor) {
  // Whole-number division rounds down: 1234 line ends of two bytes plus the end byte are 2469
  // bytes, and 246900 / 3198 shows as 77. A few characters show as 0.
  const uint32_t percent = editor.TextLength() * 100 / kPercentBase;
  const std::string text = " Line: " + LeftJustified3(editor.Line()) +
                           " Column: " + LeftJustified3(editor.Column()) + " " +
                           support::NumberText(static_cast<int32_t>(percent), 3) + "% ";
  platform::Screen& screen = TheScreen();
  screen.FastWrite(text, kStatusRow, kStatusColumn, kHeaderAttr);
  if (editor.Changed()) screen.FastFill(1, kChangedMark, kChangedRow, kChangedColumn, kChangedAttr);
}

void ShowMailError(std::string_view message) {
  support::ScreenSave save;
  support::SaveScreen(save);
  support::OpenFramedWindow(false, 1, 1, platform::kScreenColumns, 4, kErrorAttr, kErrorAttr, "");
  WriteCentred("E L E C T R O N I C    M A I L    E R R O R", 2, kErrorAttr);
  WriteCentred(message, 3, kErrorMessageAttr);
  WriteCentred(" Press Any Key..... ", 4, kErrorPromptAttr);
  support::Beep();
  // Keys typed ahead, as in a paste, would otherwise close the window before it could be read.
  // They are dropped and do not reach the text.
  platform::Keyboard& keyboard = platform::TheKeyboard();
  while (keyboard.KeyPressed()) (void)keyboard.ReadKey();
  (void)support::ReadKeyCode();
  support::RestoreScreen(save);
}

// Unlike ShowMailError, this leaves its window on the screen. After Esc, EditMessageText restores
// the screen it saved; after another key, the editor takes over again. The answering key is used
// up here and is not typed into the text.
bool ConfirmAbandonChanges() {
  support::OpenFramedWindow(true, kCautionLeft, kCautionTop, kCautionRight, kCautionBottom,
                            kCautionAttr, kCautionAttr, " Caution! ");
  platform::Screen& screen = TheScreen();
  screen.FastWrite("Changes have been made to this message.  Press any key", 12,
                   kCautionTextColumn, kCautionTextAttr);
  screen.FastWrite("to resume editing or <ESCAPE> to abort further editing.", 13,
                   kCautionTextColumn, kCautionTextAttr);
  support::Beep();
  return support::ReadKeyCode() == support::kKeyEsc;
}

}  // namespace mail
