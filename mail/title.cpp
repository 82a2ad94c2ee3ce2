// ShowTitle: the title window with the product line, the owner notice and
// version, and the site code.
#include "mail/title.h"

#include <string>
#include <string_view>

#include "mail/configuration.h"
#include "mail/startup.h"
#include "platform/screen.h"
#include "support/screen_windows.h"

namespace mail {
namespace {

constexpr uint8_t kBackgroundCharacter = 178;  // dark shade
constexpr uint8_t kBackgroundColour = 0x71;    // blue on light grey
constexpr uint8_t kTitleColour = 0x17;         // light grey on blue
constexpr uint8_t kProductColour = 0x1F;       // white on blue
constexpr std::string_view kProductLine =
    "E L E C T R O N I C    M A I L    7 8 0 0";
constexpr int kSiteCodeRow = 4;
constexpr int kSiteCodeColumn = 77;

uint8_t heading_colour = kTitleColour;

// Centred on the 80 columns as the status banner centres: from column
// 41 - length div 2.
void WriteCentred(std::string_view text, int row, uint8_t colour) {
  const int column = platform::kScreenColumns / 2 + 1 -
                     static_cast<int>(text.size()) / 2;
  platform::TheScreen().FastWrite(text, row, column, colour);
}

}  // namespace

uint8_t& HeadingColour() { return heading_colour; }

void ShowTitle() {
  platform::Screen& screen = platform::TheScreen();
  for (int row = 1; row <= platform::kScreenRows; ++row) {
    screen.FastFill(platform::kScreenColumns, kBackgroundCharacter, row, 1,
                    kBackgroundColour);
  }
  support::OpenFramedWindow(false, 1, 1, platform::kScreenColumns, 4, 0,
                            kTitleColour, "");
  WriteCentred(kProductLine, 2, kProductColour);
  WriteCentred(TheConfigurationBlock.OwnerNotice.str() + "    Version " +
                   std::string(kProgramVersion),
               3, kTitleColour);
  heading_colour = kProductColour;
  screen.FastWrite(TheConfiguration().SiteCode.view(), kSiteCodeRow,
                   kSiteCodeColumn, kTitleColour);
  // What follows may take a while before the next key wait shows the screen.
  screen.Present();
}

}  // namespace mail
