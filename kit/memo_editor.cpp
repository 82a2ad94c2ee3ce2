// The memo editor: creation, configuration, the key loop and what the
// caller reads back.
#include "kit/memo_editor.h"

#include "platform/clock.h"
#include "platform/key_codes.h"
#include "platform/keyboard.h"

namespace kit {

using namespace platform::keys;
using platform::ReadKeyCode;

using platform::kScreenColumns;
using platform::kScreenRows;

std::optional<MemoEditor> MemoEditor::Create(uint8_t* buffer, uint32_t capacity,
                                             const MemoWindow& window,
                                             const MemoColours& colours, MemoStatus& status) {
  // The frame needs one more cell on each side, hence the 2 as the least left and top and the + 1
  // at right and bottom.
  if (window.left > window.right || window.top > window.bottom || window.left < 2 ||
      window.top < 2 || window.right + 1 > kScreenColumns || window.bottom + 1 > kScreenRows) {
    status = MemoStatus::kBadWindow;
    return std::nullopt;
  }
  if (buffer == nullptr || capacity < 1) {
    status = MemoStatus::kBadBuffer;
    return std::nullopt;
  }
  // Window and buffer have been checked by now, so an empty result is reported as kNoMemory.
  std::optional<MemoText> text = MemoText::Open(buffer, capacity);
  if (!text) {
    status = MemoStatus::kNoMemory;
    return std::nullopt;
  }
  status = MemoStatus::kOk;
  return MemoEditor(std::move(*text), window, colours);
}

MemoEditor::MemoEditor(MemoText text, const MemoWindow& window, const MemoColours& colours)
    : text_(std::move(text)), window_(window), colours_(colours) {
  // Esc is an ordinary entry, so AddCommand can replace it and Run needs no special case for it.
  commands_[kKeyEsc] = kMemoQuit;
}

// One header per place: a second call replaces the first. It shows from the next Draw on, as the
// key loop redraws only text and scroll bar.
void MemoEditor::SetHeader(HeaderPlace place, const std::string& text, uint8_t attribute) {
  headers_[place] = {text, attribute};
}

void MemoEditor::AddCommand(uint8_t key, uint16_t command) { commands_[key] = command; }

int MemoEditor::Line() const { return line_ + 1; }
int MemoEditor::Column() const { return column_ + 1; }
uint32_t MemoEditor::TextLength() const { return text_.Length(); }

// The first message of a burst wins; later ones are dropped until it is reported. Only the pointer
// is kept, so the message must live until then, as the kit's constants do.
void MemoEditor::Report(const char* message) {
  if (error_ && held_error_ == nullptr) held_error_ = message;
}

// Five waits of 10 ms make up the 50 of kMemoSettleMs. A key ends the wait with the error still
// held, and Run comes back here after handling it.
void MemoEditor::ReportHeldWhenSettled() {
  if (held_error_ == nullptr) return;
  platform::Keyboard& keyboard = platform::TheKeyboard();
  constexpr uint32_t kStepMs = 10;
  for (uint32_t waited = 0; waited < kMemoSettleMs; waited += kStepMs) {
    if (keyboard.KeyPressed()) return;
    platform::TheClock().Delay(kStepMs);
  }
  // Catches a key that came during the last delay.
  if (!keyboard.KeyPressed()) ReportHeld();
}

void MemoEditor::ReportHeld() {
  const char* message = held_error_;
  // Cleared before the call, so the same message cannot be reported twice.
  held_error_ = nullptr;
  if (message != nullptr) error_(message);
}

void MemoEditor::HandleKey(uint8_t key) {
  if (key >= 32 && key <= 126) {
    Type(key);
  } else {
    switch (key) {
      case kKeyEnter: Split(); break;
      case kKeyTab: Tab(); break;
      case kKeyBackspace: Backspace(); break;
      case kKeyDel: Delete(); break;
      case kKeyCtrlY: DeleteLine(); break;
      case kKeyIns: insert_ = !insert_; break;
      default: Move(key); return;  // keeps the column Up and Down aim for
    }
  }
  // After an edit, Up and Down aim for the column the edit left the cursor in.
  goal_ = column_;
}

uint16_t MemoEditor::Run() {
  platform::Screen& screen = platform::TheScreen();
  // PlaceCursor changes window, position and shape on every pass, so all three are kept here for
  // the caller.
  const platform::TextWindow caller_window = screen.CurrentWindow();
  const int caller_x = screen.WhereX(), caller_y = screen.WhereY();
  const platform::CursorShape caller_shape = screen.cursor_shape();
  Draw();
  if (status_) status_(*this);
  uint16_t command = kMemoNone;
  for (;;) {
    PlaceCursor();
    screen.Present();
    ReportHeldWhenSettled();
    const uint8_t key = ReadKeyCode();
    // Looked up before HandleKey, so an added key takes precedence over its editing meaning.
    if (const auto it = commands_.find(key); it != commands_.end()) {
      command = it->second;
      // The loop ends here, so a held error is reported at once without the settling wait.
      ReportHeld();
      break;
    }
    HandleKey(key);
    // Must come before DrawText, which reads the top_ and left_ set here.
    Scroll();
    DrawText();
    DrawScrollBar();
    if (status_) status_(*this);
  }
  screen.SetWindow(caller_window);
  screen.GotoXY(caller_x, caller_y);
  screen.SetCursorShape(caller_shape);
  return command;
}

}  // namespace kit
