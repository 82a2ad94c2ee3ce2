// The mail file set of the directory an installation moves out of, held
// open through the move so that no mail program works on the files while
// they are copied and deleted.
#pragma once

#include <string>

namespace setup {

// Starts the record store in single user use and opens the message file
// block and the user file block in directory (directory + "QX7800" and
// + "QX7800U") in save mode, as the mail program does; opening repairs a
// journal left by an interrupted change. A file block that does not exist,
// or whose defect the mail program's rebuild corrects from the files that
// move (no save file of an unfinished rebuild beside them), is passed over
// and moves as it is. Returns an empty text when the move may go on; else
// nothing is left open and the text says why the move must not start: the
// files are in use at another workstation or program, or cannot be opened
// (with the store's error). The program ends through the system error
// window when the store cannot start.
[[nodiscard]] std::string HoldMailFiles(const std::string& directory);

// Closes what HoldMailFiles opened and stops the store.
void ReleaseMailFiles();

// After a completed move: deletes the dialog file of each file block of
// the mail file set in directory whose data file is no longer there.
void RemoveDialogFiles(const std::string& directory);

}  // namespace setup
