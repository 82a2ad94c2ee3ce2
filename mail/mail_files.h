// The mail file set: opening, creating, closing and rebuilding the message
// file block and the user file block, the rebuild question and the rebuild
// progress display.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace mail {

constexpr char kOpenFile = 'O';     // open; create when missing; rebuild on request
constexpr char kCloseFile = 'C';
constexpr char kRebuildFile = 'R';  // rebuild, then open

constexpr int32_t kMessageSectionLength = 512;

// DataDirectory + "QX7800" and DataDirectory + "QX7800U".
std::string MessageFileName();
std::string UserFileName();

// Opens, closes or rebuilds the file block behind TheMailState().MessageFile
// (variable records of 512-byte sections, 3 keys of 25 with duplicates) or
// TheMailState().UserFile (122-byte records, 1 key of 25 without). Open:
// a missing file block is created and opened; while another station holds
// it (10355) the open is repeated every 100 ms; a defect that a rebuild can
// correct asks AskRebuild and rebuilds on yes, else the handle stays nil.
// Defects are 10010 and every other damage found at open (10060, 10070,
// 10120, 10121, 10180), and a record length other than the records' (122,
// 512), which is refused so that no record is read past a buffer. Any
// other failure shows the system error window and leaves the handle nil.
// Close: a failure shows the system error window with the data file's
// name; a nil handle is left alone. Rebuild: closes an open file block,
// installs the progress display, repeats the rebuild until files_ok
// accepts, then opens; a rebuild refused because another station has the
// file block open shows the system error window once and is given up, and
// the file block is opened again as it was.
void ControlMessageFile(char mode);
void ControlUserFile(char mode);

// At the cursor of the current text window: the rebuild question for name.
// True for Y, y or Enter; every other key is no.
[[nodiscard]] bool AskRebuild(std::string_view name);

// The rebuild progress lines at rows 8, 10 and 12, column 2, in 07h.
void ShowRebuildProgress(uint16_t key_number, int32_t count_read, int32_t count_written);

}  // namespace mail
