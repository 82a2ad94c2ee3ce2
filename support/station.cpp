// Station number and text, the bell, the orderly abort and system queries.
#include "support/station.h"

#include <algorithm>
#include <charconv>

#include "platform/environment.h"
#include "platform/netware.h"
#include "platform/program.h"
#include "platform/screen.h"
#include "support/netware_services.h"

namespace support {
namespace {

constexpr size_t kStationTextLength = 3;
constexpr size_t kNumberTextLength = 10;
constexpr size_t kMaxStringLength = 255;
constexpr uint8_t kGetPhysicalStation = 0xEE;
constexpr int kAbortBeeps = 3;

// The node address words folded as the station number: (high shl 8) +
// (middle shl 4) + low, with 16-bit wrap-around.
uint16_t NetWareStationNumber() {
  platform::ShellRegisters registers;
  // The function number goes in the high byte of AX, giving EE00h.
  registers.ax = kGetPhysicalStation << 8;
  platform::TheShell().Call(kGetPhysicalStation, registers, nullptr, nullptr);
  // The parts are added, not joined bitwise, so overlapping bits carry: 1, 1 and 2Ch give 256 + 16
  // + 44 = 316. The cast then keeps the low 16 bits.
  return static_cast<uint16_t>((registers.cx << 8) + (registers.bx << 4) +
                               registers.ax);
}

}  // namespace

int16_t WorkstationNumber() {
  std::optional<std::string> text = platform::TheEnvironment().Variable("WORKSTATION");
  if (!text || text->empty()) return 0;
  std::string_view digits(*text);
  // For an all-blank text the search returns npos; the min turns that into the full length, so the
  // view becomes empty and the parse below yields 0.
  digits.remove_prefix(std::min(digits.find_first_not_of(' '), digits.size()));
  // std::from_chars accepts a minus sign but not a plus sign, so the plus is removed here.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  int16_t value = 0;
  const char* end = digits.data() + digits.size();
  auto [stop, error] = std::from_chars(digits.data(), end, value);
  // The error covers missing digits and values beyond 16 bits such as 40000; the position test
  // rejects leftovers, as in "12ab".
  if (error != std::errc() || stop != end) return 0;
  return value;
}

std::string StationSuffix() {
  uint16_t number = 0;
  // The login query is made even when WORKSTATION is set and will replace the result.
  if (NetWareLoggedIn()) number = NetWareStationNumber();
  int16_t workstation = WorkstationNumber();
  if (workstation > 0) number = static_cast<uint16_t>(workstation);
  return std::to_string(number).substr(0, kStationTextLength);
}

std::string UpperCaseText(std::string_view text) {
  std::string result(text.substr(0, kMaxStringLength));
  for (char& c : result) c = UpperCaseChar(c);
  return result;
}

void Beep() { platform::TheScreen().Write("\a"); }

void AbortProgram(std::string_view message) {
  for (int i = 0; i < kAbortBeeps; ++i) Beep();
  platform::Screen& screen = platform::TheScreen();
  screen.WriteLn();
  screen.WriteLn(message);
  screen.WriteLn("Program Aborted");
  screen.SetCursorShape(platform::CursorShape::kNormal);
  // Last words have to be recorded before EndProgram, which ends the run. An empty message adds no
  // line of its own.
  if (!message.empty()) platform::AddLastWords(std::string(message));
  platform::AddLastWords("Program Aborted");
  platform::EndProgram(0);
}

std::string CurrentDriveText() {
  return std::string(1, static_cast<char>('A' + kHostDrive - 1)) + ":";
}

double DiskUsedPercent(uint8_t drive) {
  if (drive != 0 && drive != kHostDrive) return 0;
  return DiskUsedPercentAt(platform::TheEnvironment().CurrentDirectory());
}

double DiskUsedPercentAt(const std::string& path) {
  platform::Environment& environment = platform::TheEnvironment();
  const int64_t size = environment.DiskSize(path);
  const int64_t free = environment.DiskFree(path);
  // This keeps a size of 0 out of the division and treats negative figures as unknown.
  if (size <= 0 || free < 0) return 0;
  return static_cast<double>(size - free) / static_cast<double>(size) * 100.0;
}

bool CommandSwitch(std::string_view switch_text) {
  // Both sides are upper-cased, so the caller may pass the switch in any case. UpperCaseText also
  // limits the search to the first 255 characters of each argument.
  const std::string wanted = UpperCaseText(switch_text);
  for (const std::string& argument : platform::TheEnvironment().Arguments()) {
    if (UpperCaseText(argument).find(wanted) != std::string::npos) return true;
  }
  return false;
}

std::string NumberText(int32_t value, uint8_t width) {
  std::string text = std::to_string(value);
  // The comparison must come first, since the sizes are unsigned and a text longer than width
  // would make the difference wrap to a huge count.
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text.substr(0, kNumberTextLength);
}

}  // namespace support
