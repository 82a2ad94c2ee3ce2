// The purge of the message file through its rebuild.
#include "mail/purge.h"

#include "mail/mail_files.h"
#include "platform/clock.h"
#include "platform/screen.h"
#include "support/screen_windows.h"

namespace mail {
namespace {

constexpr uint8_t kBlack = 0;
constexpr uint8_t kStandByAttr = 0x01;
constexpr uint32_t kStandByMs = 2000;

}  // namespace

void PurgeMailFiles() {
  support::ScreenSave save;
  support::SaveScreen(save);
  support::ClearFullScreen(kBlack);
  support::ShowStatusBanner("PURGING MAIL FILES");
  platform::TheScreen().Present();  // the banner stands while the rebuild works
  ControlMessageFile(kRebuildFile);
  platform::TheScreen().FastWrite("Stand-By.....", 15, 3, kStandByAttr);
  platform::TheClock().Delay(kStandByMs);
  support::RestoreScreen(save);
}

}  // namespace mail
