// StoreConfigurationBlock: writes the in-memory configuration block into
// "QX7800.EXE" in the current directory, with its message window.
#include <string>

#include "mail/configuration.h"
#include "mail/module_file.h"
#include "platform/clock.h"
#include "platform/screen.h"
#include "support/screen_windows.h"

namespace mail {
namespace {

constexpr uint8_t kWindowColour = 0x20;  // black on green
constexpr uint32_t kMessageMilliseconds = 2500;
constexpr uint16_t kSearchBuffer = 4096;

std::string BlockWord() { return TheConfigurationBlock.BlockId.str(); }

// Writes the block and returns the message that tells how it went.
std::string WriteBlock() {
  ModuleFile module;
  module.Open(BlockWord() + ".EXE", kSystemTimeStamp, kSearchBuffer);
  if (module.TakeStatus() != 0) {
    return "Unable to modify " + BlockWord() + " exe file";
  }
  // The pattern is the block's own first bytes: no second copy of them
  // exists in the program.
  const auto* block = reinterpret_cast<const uint8_t*>(&TheConfigurationBlock);
  std::string message;
  if (module.FindId(block, kBlockIdSize, 0)) {
    module.WriteAt(module.FoundPosition(), block, sizeof(ConfigurationBlock));
    message = module.TakeStatus() != 0 ? "Error storing module data......."
                                       : "Configuration Data Stored.......";
  } else {
    message = "Unable to locate module data....";
  }
  module.Close();
  return message;
}

}  // namespace

void StoreConfigurationBlock() {
  platform::Screen& screen = platform::TheScreen();
  const int column = screen.WhereX();
  const int row = screen.WhereY();
  support::ScreenSave saved;
  support::SaveScreen(saved);
  support::ShowMessageWindow(kWindowColour, WriteBlock());
  platform::TheClock().Delay(kMessageMilliseconds);
  support::RestoreScreen(saved);
  screen.GotoXY(column, row);
}

}  // namespace mail
