// The print spool file of the station and its transfer to the printer.
#include "mail/print_spool.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "mail/configuration.h"
#include "mail/mail_state.h"
#include "mail/sound_signals.h"
#include "mail/startup.h"
#include "platform/files.h"
#include "platform/printer.h"
#include "platform/screen.h"
#include "support/key_input.h"
#include "support/screen_windows.h"
#include "support/station.h"

namespace mail {
namespace {

// Bytes gathered before they are written to the spool file, and read from
// it at a time during the transfer.
constexpr size_t kSpoolChunk = 4096;
constexpr uint8_t kEndOfFile = 26;

// Progress window.
constexpr uint8_t kProgressLeft = 26, kProgressTop = 9, kProgressRight = 56,
                  kProgressBottom = 13;
constexpr uint8_t kProgressAttr = 0x5F;
constexpr uint8_t kProgressTextAttr = 0x57;
constexpr std::string_view kProgressLines[] = {
    " Directing print information", " to terminal printer.  [ ]",
    " Percentage Transferred    %"};
constexpr int kBarRow = 11, kBarColumn = 51;
constexpr int kPercentRow = 12, kPercentColumn = 51;
constexpr uint8_t kPercentWidth = 3;
// The turning bar: "\", a vertical line, "/", a horizontal line.
constexpr char kBarCharacters[] = {'\\', '\xB3', '/', '\xC4'};
constexpr int kLastPhase = 8;

// Printer error window.
constexpr uint8_t kErrorLeft = 20, kErrorTop = 8, kErrorRight = 62, kErrorBottom = 13;
constexpr uint8_t kErrorAttr = 0x74;
constexpr uint8_t kErrorTextAttr = 0x71;
constexpr uint8_t kErrorBlinkAttr = 0xF4;

[[noreturn]] void SpoolFailure() {
  FatalStop("Input/output error on the print spool file " + PrintSpoolName());
}

void FlushSpool() {
  MailProgramState& state = TheMailState();
  if (state.SpoolPending.empty()) return;
  uint32_t done = 0;
  const platform::DosStatus written =
      platform::Files().Write(state.PrintSpool, state.SpoolPending.data(),
                              static_cast<uint32_t>(state.SpoolPending.size()), &done);
  if (!written.ok() || done != state.SpoolPending.size()) SpoolFailure();
  state.SpoolPending.clear();
}

// The bar and the percentage of the transfer after `sent` characters.
class TransferProgress {
 public:
  explicit TransferProgress(int64_t size) : size_(size) {}

  // The window was drawn again (after a printer error): the figure too.
  void Redraw() { redraw_ = true; }

  void Step() {
    ++sent_;
    ++phase_;
    if (phase_ % 2 == 0) Draw();
    if (phase_ == kLastPhase) phase_ = 1;
  }

 private:
  void Draw() {
    platform::Screen& screen = platform::TheScreen();
    screen.FastWrite(std::string(1, kBarCharacters[phase_ / 2 - 1]), kBarRow, kBarColumn,
                     kProgressAttr);
    if (size_ <= 0) return;
    // The file's end goes out as one more character: never above 100%.
    const int64_t percent = std::min<int64_t>(100, (sent_ * 100 + size_ / 2) / size_);
    // The same figure stands in its cells until it changes; the terminal
    // follows the figure, not every turn of the bar.
    if (percent == shown_ && !redraw_) return;
    screen.FastWrite(support::NumberText(static_cast<int32_t>(percent), kPercentWidth),
                     kPercentRow, kPercentColumn, kProgressAttr);
    shown_ = percent;
    redraw_ = false;
    screen.Present();
  }

  int64_t size_;
  int64_t sent_ = 0;
  int phase_ = 0;
  int64_t shown_ = -1;
  bool redraw_ = false;
};

// Sends the spool file from its first byte as one job; false when the job
// failed as a whole.
bool SendSpool(platform::FileHandle spool, int64_t size) {
  platform::PrinterDevice& printer = platform::ThePrinter();
  TransferProgress progress(size);
  static_cast<void>(printer.BeginJob());  // a failure shows in Write or EndJob
  // A character the printer refuses is repeated after the error window.
  const auto send = [&](uint8_t character) {
    while (!printer.Write(character)) {
      ShowPrinterError();
      progress.Redraw();
    }
    progress.Step();
  };
  std::vector<uint8_t> chunk(kSpoolChunk);
  for (int64_t offset = 0;;) {
    uint32_t done = 0;
    // A read that fails ends the file as its end would.
    if (!platform::Files().ReadAt(spool, offset, chunk.data(), kSpoolChunk, &done).ok()) done = 0;
    if (done == 0) break;
    for (uint32_t i = 0; i < done; ++i) send(chunk[i]);
    offset += done;
  }
  send(kEndOfFile);
  return printer.EndJob();
}

}  // namespace

std::string PrintSpoolName() {
  return TheConfigurationBlock.DataDirectory.str() + "TEMPPRNT." + support::StationSuffix();
}

void OpenPrintSpool() {
  const std::string name = PrintSpoolName();
  if (platform::Files().GetAttributes(name, nullptr).ok()) TransferSpoolToPrinter();
  MailProgramState& state = TheMailState();
  state.SpoolPending.clear();
  if (!platform::Files().Create(name, &state.PrintSpool).ok()) SpoolFailure();
}

void WriteSpool(std::string_view bytes) {
  std::string& pending = TheMailState().SpoolPending;
  pending.append(bytes);
  if (pending.size() >= kSpoolChunk) FlushSpool();
}

void ClosePrintSpool() {
  FlushSpool();
  MailProgramState& state = TheMailState();
  const platform::DosStatus closed = platform::Files().Close(state.PrintSpool);
  state.PrintSpool = platform::kNoHandle;
  if (!closed.ok()) SpoolFailure();
  TransferSpoolToPrinter();
}

void TransferSpoolToPrinter() {
  const std::string name = PrintSpoolName();
  platform::FileService& files = platform::Files();
  platform::FileHandle spool = platform::kNoHandle;
  if (!files.Open(name, platform::Access::kReadOnly, true, &spool).ok()) return;
  int64_t size = 0;
  if (!files.FileSize(spool, &size).ok()) size = 0;

  support::ScreenSave save;
  support::SaveScreen(save);
  AttentionBeep();
  ShowPrintProgress();
  platform::Screen& screen = platform::TheScreen();
  screen.SetCursorShape(platform::CursorShape::kHidden);
  screen.Present();  // the window stands while the printer works
  while (!SendSpool(spool, size)) ShowPrinterError();

  static_cast<void>(files.Close(spool));
  static_cast<void>(files.Delete(name));
  support::RestoreScreen(save);
  screen.SetCursorShape(platform::CursorShape::kBlock);
}

void ShowPrintProgress() {
  support::OpenFramedWindow(true, kProgressLeft, kProgressTop, kProgressRight, kProgressBottom,
                            kProgressAttr, kProgressAttr, "");
  platform::Screen& screen = platform::TheScreen();
  int row = kProgressTop + 1;
  for (std::string_view line : kProgressLines) {
    screen.FastWrite(line, row++, kProgressLeft + 1, kProgressTextAttr);
  }
  screen.SetTextAttr(kProgressAttr);
}

void ShowPrinterError() {
  support::ScreenSave save;
  support::SaveScreen(save);
  support::OpenFramedWindow(true, kErrorLeft, kErrorTop, kErrorRight, kErrorBottom, kErrorAttr,
                            kErrorAttr, " Warning! ");
  platform::Screen& screen = platform::TheScreen();
  screen.FastWrite("Error occurred while printing.  Check", 10, 21, kErrorTextAttr);
  screen.FastWrite("printer and re-try.", 11, 21, kErrorTextAttr);
  screen.FastWrite("PRINTER  ERROR", 9, 33, kErrorBlinkAttr);
  PrinterErrorSound();
  static_cast<void>(support::ReadKeyCode());
  support::RestoreScreen(save);
  screen.Window(1, 1, platform::kScreenColumns, platform::kScreenRows);
  ShowPrintProgress();
}

}  // namespace mail
