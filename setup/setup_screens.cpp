// The setup program's screens: positions, colours and the keys each takes.
#include "setup/setup_screens.h"

#include <charconv>

#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/paths.h"
#include "platform/screen.h"
#include "setup/setup_block.h"
#include "support/key_input.h"
#include "support/screen_windows.h"
#include "support/station.h"

namespace setup {

namespace {

// Draws the setup prompts on one shared text screen and edits the caller's values in place.
// ChooseNetworkType is the only one that clears the whole screen, so it has to come first; the
// later prompts add their rows beneath the earlier answers. A typed directory passes through
// TypedDataDirectory and then IsValidDataDirectory, and AskDataDirectory repeats until the result
// is accepted. Esc ends the editing prompts just as Enter does, so refusing is possible only in
// ConfirmSetup.
constexpr uint8_t kBlue = 1;
constexpr uint8_t kLabelAttribute = 0x02;     // green on black
constexpr uint8_t kChoiceAttribute = 0x1F;    // bright white on blue
constexpr uint8_t kHintAttribute = 0x17;      // grey on blue
constexpr uint8_t kFieldAttribute = 0x0F;     // bright white on black
constexpr uint8_t kErrorAttribute = 0x4E;     // yellow on red
constexpr uint32_t kInvalidDirectoryMs = 2300;

constexpr int kNetworkRow = 5, kNetworkNameColumn = 24;
// Row 8 is used three times: for the scan hint, the directory label and the error message. Each
// has to be cleared or covered by the next.
constexpr int kDirectoryLabelRow = 8, kDirectoryFieldRow = 9;
constexpr uint8_t kDirectoryWidth = 64;
constexpr int kSiteRow = 13, kSiteFieldColumn = 25;
constexpr uint8_t kSiteWidth = 2;
constexpr int kConfirmRow = 17;
constexpr int kTerminalRow = 22, kTerminalColumn = 5;
constexpr int kLeftColumn = 3;

const support::KeySet kTypable = support::KeySet::Range(32, 127);
const support::KeySet kFieldExits = {support::kKeyEnter, support::kKeyEsc};

// NetworkTypeText as a decimal number, 0 when it is not one.
int NetworkNumber(std::string_view text) {
  int number = 0;
  const char* first = text.data();
  const char* last = first + text.size();
  auto [end, error] = std::from_chars(first, last, number);
  // The whole text must be a number: "1x" gives 0, while "-2" is kept as -2 and left to the
  // caller's range check.
  return (error == std::errc() && end == last) ? number : 0;
}

// Clears row from column to the right edge in the current attribute.
void ClearFrom(int row, int column) {
  platform::Screen& screen = platform::TheScreen();
  screen.GotoXY(column, row);
  screen.ClrEol();
}

}  // namespace

void ChooseNetworkType(PString<4>& network_type_text) {
  platform::Screen& screen = platform::TheScreen();
  const std::string word = ProductWord();

  support::ClearFullScreen(kBlue);
  support::ShowStatusBanner("Electronic Mail " + word.substr(2, 4) +
                            " - OPERATING SYSTEM CONFIGURATION");
  screen.FastWrite("Terminal #" + support::StationSuffix(), kTerminalRow,
                   kTerminalColumn, kHintAttribute);
  screen.FastWrite("Current Network Type", kNetworkRow, kLeftColumn,
                   kLabelAttribute);
  screen.FastWrite("\x18\x19  Scan Choices", kDirectoryLabelRow, kLeftColumn,
                   kHintAttribute);
  screen.SetTextAttr(kChoiceAttribute);

  const int count = static_cast<int>(kNetworkTypeNames.size());
  int n = NetworkNumber(network_type_text.view());
  support::KeyCode key = 0;
  do {
    const bool known = n >= 0 && n < count;
    // An unknown number is not written back here, so "7" stays in place while the name field is
    // blank.
    if (known) network_type_text = std::to_string(n);
    ClearFrom(kNetworkRow, kNetworkNameColumn);
    if (known) screen.Write(kNetworkTypeNames[n]);
    key = support::ReadKeyCode();
    // In a do-while loop, continue jumps to the condition. Enter and Esc therefore end the loop
    // from here, and other keys redraw the same choice.
    if (key != support::kKeyUp && key != support::kKeyDown) continue;
    // Both ends wrap: Up from 4 gives 5 and then 0, Down from 0 gives -1 and then 4. A number from
    // outside comes back into range in one step: 7 goes to 0 either way, -2 goes to 4.
    n += key == support::kKeyUp ? 1 : -1;
    if (n >= count) n = 0;
    if (n < 0) n = count - 1;
  } while (key != support::kKeyEnter && key != support::kKeyEsc);

  // Also settles text that was no number: "abc" was taken as 0 and is stored as "0".
  network_type_text = std::to_string(n);
  // Removes the scan hint, because the directory label is drawn on the same row.
  ClearFrom(kDirectoryLabelRow, kLeftColumn);
}

std::string TypedDataDirectory(std::string_view typed) {
  std::string directory(typed);
  // Empty text skips this step and becomes the root below, not the current directory.
  if (!directory.empty() && directory.front() != platform::kPathSeparator) {
    directory = platform::FullPath(directory);
  }
  if (directory.empty() || directory.back() != platform::kPathSeparator) {
    directory += platform::kPathSeparator;
  }
  return directory;
}

bool IsValidDataDirectory(const std::string& directory) {
  // The length is measured with the separator, so a path of 64 characters without it makes 65 and
  // is refused.
  if (directory.size() > PString<64>::kCapacity) return false;
  if (directory.find(';') != std::string::npos) return false;
  // The directory itself: without its separator, except the root.
  std::string path = directory;
  // Relies on directory ending with its separator; without one, a letter of the name would be cut
  // off.
  if (path.size() > 1) path.pop_back();
  platform::Environment& environment = platform::TheEnvironment();
  // Read before the trial change, since it is the only record of where to return.
  const std::string current = environment.CurrentDirectory();
  if (!environment.ChangeDirectory(path)) return false;
  (void)environment.ChangeDirectory(current);
  return true;
}

void AskDataDirectory(PString<64>& data_directory) {
  platform::Screen& screen = platform::TheScreen();
  const std::string word = ProductWord();
  support::ShowStatusBanner(word + " FILE DIRECTORY");
  const std::string old_directory = data_directory.str();
  for (;;) {
    // Drawn anew on each round, because a refusal leaves the error text on this row. Both texts
    // are 28 characters long, so each covers the other completely.
    screen.FastWrite(word + " File Directory.......", kDirectoryLabelRow,
                     kLeftColumn, kLabelAttribute);
    screen.SetTextAttr(kFieldAttribute);
    // Esc ends the field like Enter: the value is used as edited.
    std::string typed = data_directory.str();
    (void)support::EditField(typed, kDirectoryWidth, kLeftColumn,
                             kDirectoryFieldRow, kTypable, kFieldExits,
                             false);
    const std::string directory = TypedDataDirectory(typed);
    if (IsValidDataDirectory(directory)) {
      data_directory = directory;
      return;
    }
    screen.FastWrite("Invalid Drive/Directory.....", kDirectoryLabelRow,
                     kLeftColumn, kErrorAttribute);
    support::Beep();
    support::Beep();
    data_directory = old_directory;
    // Keeps the message readable before the next round draws the label over it.
    platform::TheClock().Delay(kInvalidDirectoryMs);
  }
}

// The field edits site_code directly, with no check afterwards. Its last argument, true, folds
// letters to upper case; the directory field passes false to keep them as typed.
void AskSiteCode(PString<2>& site_code) {
  platform::Screen& screen = platform::TheScreen();
  support::ShowStatusBanner("LOCAL SITE CODE");
  screen.FastWrite("Local Site Code.......", kSiteRow, kLeftColumn,
                   kLabelAttribute);
  screen.SetTextAttr(kFieldAttribute);
  (void)support::EditField(site_code, kSiteWidth, kSiteFieldColumn, kSiteRow,
                           kTypable, kFieldExits, true);
}

bool ConfirmSetup() {
  const support::KeyCode answer = support::PromptKey(
      "Is Info Correct  [Y/N]  (Y)  ?",
      {'Y', 'N', support::kKeyEnter, support::kKeyEsc}, kLeftColumn,
      kConfirmRow, false);
  // Enter stands for the (Y) shown in the prompt.
  return answer == 'Y' || answer == support::kKeyEnter;
}

}  // namespace setup
