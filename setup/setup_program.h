// The setup program's run: read the configuration, ask the three screens,
// and on confirmation write the file and the block and move the files.
#pragma once

#include <string>
#include <string_view>

namespace setup {

// Line 1-10 of the configuration file as the setup program writes it.
extern const std::string_view kSetupBannerLine;

// The current directory with its separator: where the setup program reads
// and writes the configuration file.
std::string CurrentDirectoryPath();

// Reads "QX7800.CFG" from the current directory into the block's
// DataDirectory and mail::TheConfiguration(). A missing file gives empty
// values; an empty data directory line, or a missing file, gives the
// current directory; an empty site code line gives "00". A file that
// exists but cannot be opened, or a read error, ends the program with
// "Runtime error 100" and "Unable to read " + its path (exit code 1).
void ReadSetupConfiguration();

// Writes "QX7800.CFG" into the current directory from the values in
// memory, as one whole file. A read-only file, or a write error, ends the
// program with "Runtime error 101" and a line naming the file (exit code 1).
void WriteSetupConfiguration();

// The whole run, from the screen check and reading the configuration to
// the end text on a cleared screen; ends the program with exit code 0.
// When the data directory changed, the old directory's mail file set is
// held open before anything is written: held by another program, it stops
// the run with a message and nothing written. After a completed move the
// old dialog files are removed.
[[noreturn]] void RunSetup();

}  // namespace setup
