// The statistics window of the main menu.
#include "mail/statistics.h"

#include <cmath>
#include <string_view>

#include "mail/configuration.h"
#include "mail/mail_records.h"
#include "mail/mail_state.h"
#include "mail/store_retry.h"
#include "platform/environment.h"
#include "platform/heap.h"
#include "platform/screen.h"
#include "store/store.h"
#include "support/key_input.h"
#include "support/screen_windows.h"
#include "support/station.h"

namespace mail {
namespace {

constexpr uint8_t kLeft = 25, kTop = 4, kRight = 55, kBottom = 17;
constexpr uint8_t kWindowAttr = 0x70;
constexpr uint8_t kTitleAttr = 0x71;
// Columns 26 to 54 give 29 cells inside the frame, and a label such as " Disk Size........ " takes
// 19 of them, which leaves 10.
constexpr size_t kFigureWidth = 10;  // what is left of the inner width after a label
constexpr int64_t kUnit = 1024;
constexpr char kUnits[] = {'K', 'M', 'G'};

// Repeat may run the call several times. Each run overwrites count, so the result is that of the
// run files_ok accepted, never a sum.
int32_t CountKeys(FileBlock file, int16_t key_number) {
  int32_t count = 0;
  Repeat(file, [&] { count = UsedKeys(file, key_number); });
  return count;
}

// Only the first character of the setting decides. The empty case must be settled first, because
// front() on an empty view is undefined. The views returned point to string literals, so they stay
// valid after the configuration changes. A setting such as "9" gives no name, and the window then
// shows the bare label.
std::string_view NetworkTypeName() {
  const std::string_view text = TheConfiguration().NetworkTypeText.view();
  if (text.empty()) return "";
  switch (text.front()) {
    case '0': return "Single User";
    case '1': return "Novell Netware";
    case '2': return "MsNet";
    case '3': return "MsNet-Machine";
    case '4': return "CBISNet";
    default: return "";
  }
}

}  // namespace

std::string StatisticsFigure(int64_t value) {
  std::string text = std::to_string(value);
  // The unit letter counts towards the width. 1024000000000 is too long as 13 digits, and
  // 1000000000K still has 11 characters, so a second division gives 976562M. Each pass divides the
  // already reduced value, and the fractions are dropped.
  for (size_t unit = 0; text.size() > kFigureWidth && unit < std::size(kUnits); ++unit) {
    value /= kUnit;
    text = std::to_string(value) + kUnits[unit];
  }
  return text.substr(0, kFigureWidth);
}

void ShowStatistics() {
  support::ScreenSave save;
  support::SaveScreen(save);
  support::OpenFramedWindow(true, kLeft, kTop, kRight, kBottom, kTitleAttr, kWindowAttr,
                            "[Statistics]");
  const MailProgramState& state = TheMailState();
  platform::Environment& environment = platform::TheEnvironment();
  const std::string directory = TheConfigurationBlock.DataDirectory.str();
  const int64_t disk_size = environment.DiskSize(directory);
  const int64_t disk_free = environment.DiskFree(directory);
  // Rounded to the nearest whole percent, so a nearly full disk can show 100%.
  const long used = std::lround(support::DiskUsedPercentAt(directory));
  const platform::Heap& heap = platform::TheHeap();
  const platform::OsVersion version = environment.SystemVersion();

  // The twelve lines fill inner rows 5 to 16 exactly; a thirteenth would land on the bottom frame
  // in row 17. Maximum Memory is whole K followed by three zeros, so 655360 bytes would show as
  // 640000.
  const std::string lines[] = {
      " Active Mail...... " + StatisticsFigure(CountKeys(state.MessageFile, kCurrentMailKey)),
      " Old Mail......... " + StatisticsFigure(CountKeys(state.MessageFile, kOldMailKey)),
      " Mail Users....... " + StatisticsFigure(CountKeys(state.UserFile, kUserKey)),
      " Current Drive.... " + support::CurrentDriveText(),
      " Disk Size........ " + StatisticsFigure(disk_size),
      " Space Used....... " + support::NumberText(static_cast<int32_t>(used), 2) + "%",
      " Space Available.. " + StatisticsFigure(disk_free),
      " Terminal Number.. " + support::StationSuffix(),
      " Maximum Memory... " + std::to_string(heap.capacity() / kUnit) + "000",
      " Memory Available. " + StatisticsFigure(heap.LargestFreeBlock()),
      " System Type: " + std::string(NetworkTypeName()),
      " Dos Version       " + std::to_string(version.major) + "." +
          std::to_string(version.minor),
  };
  // Each line on its own row of the inner area: none wraps, none scrolls.
  platform::Screen& screen = platform::TheScreen();
  int row = kTop + 1;
  for (const std::string& line : lines) {
    // Cut to 29 characters, so a long drive or station text cannot overwrite the right frame in
    // column 55.
    screen.FastWrite(line.substr(0, kRight - kLeft - 1), row++, kLeft + 1, kWindowAttr);
  }
  // The key's value is dropped; the read only holds the window open until the screen is restored.
  static_cast<void>(support::ReadKeyCode());
  support::RestoreScreen(save);
}

}  // namespace mail
