// Station identity and the small system queries both programs share: the
// station number and its text, upper-casing, the bell, the orderly abort,
// the drive and disk figures, the command-line switch and number texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace support {

// The value of the environment variable WORKSTATION as a whole decimal
// number (leading blanks skipped, optional sign), or 0 when it is absent,
// empty, not a number (a trailing blank included) or outside 16 bits.
// Callers treat 0 and negative values as absent.
int16_t WorkstationNumber();

// The station text, at most 3 characters: WORKSTATION when above 0, else
// the NetWare node address folded into 16 bits when the station is logged
// in, else 0; as unsigned decimal cut to its first three digits.
// Computed afresh at every call.
std::string StationSuffix();

// A copy of text (cut to 255 characters) with a-z turned into A-Z.
std::string UpperCaseText(std::string_view text);
constexpr char UpperCaseChar(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Writes character 7 through the screen output: the console bell.
void Beep();

// Three beeps, then at the cursor in the current window and attribute: a
// line end, message, a line end, "Program Aborted", a line end. Restores the
// normal cursor, keeps both lines as last words and ends with exit code 0.
[[noreturn]] void AbortProgram(std::string_view message);

// The host has no drive letters: its one file system counts as drive C,
// the drive of the current directory.
constexpr uint8_t kHostDrive = 3;  // drive numbers: 1 = A, 2 = B, 3 = C
std::string CurrentDriveText();    // "C:"

// Percentage of the drive's space in use. Drive 0 and the host drive (C)
// are the file system of the current directory; any other drive does not
// exist and gives 0, as does a size of 0 or -1.
double DiskUsedPercent(uint8_t drive);
// Percentage of the space in use on the file system holding path; 0 when
// its size is 0 or unknown.
double DiskUsedPercentAt(const std::string& path);

// True when switch_text occurs, in any mix of case, inside at least one
// command-line argument (a substring test).
bool CommandSwitch(std::string_view switch_text);

// value in decimal (minus sign when negative), right-aligned with blanks to
// width (never cut to it), then cut to its first 10 characters.
std::string NumberText(int32_t value, uint8_t width);

}  // namespace support
