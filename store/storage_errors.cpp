// The storage check files_ok and the system error window.
#include "store/storage_errors.h"

#include <string>

#include "platform/clock.h"
#include "platform/program.h"
#include "platform/screen.h"
#include "store/store_state.h"
#include "support/key_input.h"
#include "support/screen_windows.h"
#include "support/station.h"

namespace {

constexpr uint32_t kLockRetryMs = 100;
// Cut to 35, the name with "Files [" and "]" takes at most 43 cells, so it stays on one line of
// the 55 cells inside the frame.
constexpr size_t kShownNameLength = 35;
constexpr size_t kLabelWidth = 21;
constexpr uint8_t kWindowAttr = 0x74;
constexpr uint8_t kDetailAttr = 0x70;
constexpr uint8_t kJudgementAttr = 0x71;
constexpr uint8_t kPressKeyAttr = 0x70;

// Text already at the width or longer comes back uncut, so a long station number pushes the second
// column to the right and loses no digits.
std::string PadRight(std::string text, size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

// Gives nullptr for class 0 and for classes above 4; the caller then leaves out the line and the
// key prompt moves up.
const char* Judgement(uint16_t error_class) {
  switch (error_class) {
    case 1:
    case 2:
      return "    Program operation should resume normally.";
    case 3:
      return "    Continued operation may not be possible..";
    case 4:
      return "    Program termination may be recommended...";
    default:
      return nullptr;
  }
}

}  // namespace

bool files_ok(FileBlock handle) {
  switch (ErrorClass()) {
    case 0:
    case 1:
      return true;
    case 2:
      // The wait comes before the end check, so a request that arrives during it is seen before
      // the caller repeats.
      platform::TheClock().Delay(kLockRetryMs);
      if (platform::EndRequested()) platform::EndProgram(0);
      return false;
    default: {
      // FileBlockName of a handle that is no longer valid reports its own
      // error; the window shows the one being handled.
      const StoreStatus status = TheStore().status;
      // The status is put back before the window opens, because ShowSystemError reads the code,
      // its class and the DOS values from it.
      const std::string name = FileBlockName(handle);
      TheStore().status = status;
      ShowSystemError(name);
      return false;
    }
  }
}

void ShowSystemError(std::string_view file_name) {
  platform::Screen& screen = platform::TheScreen();
  support::ScreenSave save;
  // Must run before the window is drawn, or RestoreScreen would bring back the window itself.
  support::SaveScreen(save);
  support::OpenFramedWindow(true, 12, 4, 68, 14, kWindowAttr, kWindowAttr,
                            " TK9300 System Error ");

  const StoreCode code = StoreError();
  screen.FastWrite("Caution, the following error has occurred.....", 5, 15, kWindowAttr);
  screen.FastWrite(StoreErrorText(code) + "/" + std::to_string(code), 7, 16, kDetailAttr);
  screen.FastWrite(PadRight("Work Station #" + std::to_string(TheStore().station), kLabelWidth) +
                       "DOS Error    : " + std::to_string(StoreDosError()),
                   8, 18, kDetailAttr);
  screen.FastWrite(
      PadRight("DOS Station  #" + std::to_string(support::WorkstationNumber()), kLabelWidth) +
          "DOS Function : " + std::to_string(StoreDosFunction()),
      9, 18, kDetailAttr);

  screen.GotoXY(1, 6);
  const std::string_view name = file_name.substr(0, kShownNameLength);
  // A string comparison: "" and " " fail it, two blanks pass. WriteLn follows either way, so the
  // judgement stays on row 11.
  if (name > " ") screen.Write("Files [" + std::string(name) + "]");
  screen.WriteLn();
  if (const char* judgement = Judgement(ErrorClass())) {
    screen.SetTextAttr(kJudgementAttr);
    screen.WriteLn(judgement);
  }
  screen.SetTextAttr(kPressKeyAttr);
  screen.Write("Press any key........");

  if (support::ReadKeyCode() == support::kKeyEsc) support::AbortProgram("");
  support::RestoreScreen(save);
}
