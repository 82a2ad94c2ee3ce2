// The mail program's main procedure, its run and FatalStop.
#include "mail/startup.h"

#include <memory>
#include <string>

#include "mail/configuration.h"
#include "mail/mail_files.h"
#include "mail/mail_state.h"
#include "mail/main_menu.h"
#include "mail/title.h"
#include "platform/environment.h"
#include "platform/heap.h"
#include "platform/program.h"
#include "platform/screen.h"
#include "store/rebuild/rebuild.h"
#include "store/storage_errors.h"
#include "store/store.h"
#include "support/screen_windows.h"
#include "support/station.h"

namespace mail {
namespace {

// The store's share of the free heap for its page buffers, in per cent;
// what is handed to the store is the rest, the memory it must leave free.
constexpr int64_t kStoreSharePercent = 20;
constexpr int32_t kKeepStep = 5000;
constexpr uint16_t kStoreReserved = 300;

// What a network type that found no station number of 1 to 50 needs;
// empty for the other types.
std::string StationAdvice(uint8_t network_type) {
  switch (network_type) {
    case 2:
      return "WORKSTATION must be set to a number from 1 to 50 for network type 2.";
    case 3:
      return "For network type 3 the host name must end in a number from 1 to 50; this host is "
             "named \"" + platform::TheEnvironment().HostName() + "\".";
    default:
      return {};
  }
}

}  // namespace

void MailMain() {
  if (!support::ScreenFits(TheConfigurationBlock.BlockId.view())) return;
  platform::Screen& screen = platform::TheScreen();
  // The start screen counts in the modelled heap like every saved screen;
  // at start the heap always has room for it.
  auto start_screen = std::make_unique<support::ScreenSave>();
  const bool counted = platform::TheHeap().Take(sizeof(support::ScreenSave));
  support::SaveScreen(*start_screen);
  const int cursor_column = screen.WhereX();
  const int cursor_row = screen.WhereY();

  RunMailProgram();

  support::RestoreScreen(*start_screen);
  start_screen.reset();
  if (counted) platform::TheHeap().Give(sizeof(support::ScreenSave));
  screen.GotoXY(cursor_column, cursor_row);
}

void StartStore(uint8_t network_type) {
  int32_t keep = static_cast<int32_t>((100 - kStoreSharePercent) *
                                      int64_t{platform::TheHeap().FreeBytes()} / 100);
  while (keep > 0) {
    // In network use the store takes its minimum set of page buffers only.
    InitStore(network_type, network_type == 0 ? keep : kBufferLimitFlag, kStoreReserved);
    if (StoreOk()) return;
    keep -= kKeepStep;
  }
  // The window names only the store's code; the last words say what to set.
  if (StoreError() == kNetworkInitError) {
    if (const std::string advice = StationAdvice(network_type); !advice.empty()) {
      platform::AddLastWords(advice);
    }
  }
  ShowSystemError("");
  platform::EndProgram(0);
}

void RunMailProgram() {
  TheRebuildSettings().add_empty_keys = false;
  LoadConfiguration();
  const std::string_view type = TheConfiguration().NetworkTypeText.view();
  if (!type.empty() && type[0] >= '0' && type[0] <= '4') {
    TheConfigurationBlock.NetworkType = static_cast<uint8_t>(type[0] - '0');
  }
  ShowTitle();
  StartStore(TheConfigurationBlock.NetworkType);
  const platform::ScreenCells title_screen = platform::TheScreen().cells();
  ControlMessageFile(kOpenFile);
  ControlUserFile(kOpenFile);
  // A rebuild question and its progress lines were written over the title
  // screen: the menu opens on a clean one.
  if (platform::TheScreen().cells() != title_screen) ShowTitle();
  // A message file left closed by a refused rebuild has no record length
  // to size the buffer by; its first use reports the closed file instead.
  const FileBlock messages = TheMailState().MessageFile;
  if (!messages.IsNil() && !AllocVariableBuffer(messages)) {
    FatalStop("Insufficient memory for Variable Records.");
  }
  MainMenu();
  ControlMessageFile(kCloseFile);
  ControlUserFile(kCloseFile);
  FreeVariableBuffer();
  ExitStore();
  platform::TheScreen().SetCursorShape(platform::CursorShape::kNormal);
}

void FatalStop(std::string_view message) {
  platform::TheScreen().WriteLn(message);
  if (!message.empty()) platform::AddLastWords(std::string(message));
  platform::EndProgram(1);
}

}  // namespace mail
