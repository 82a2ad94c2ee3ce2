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
// current directory; an empty site code line gives "00". A read error ends
// the program with "Runtime error 100" (exit code 1).
void ReadSetupConfiguration();

// Writes "QX7800.CFG" into the current directory from the values in
// memory, as one whole file. A write error ends the program with
// "Runtime error 101" (exit code 1).
void WriteSetupConfiguration();

// The whole run, from reading the configuration to the end text on a
// cleared screen; ends the program with exit code 0.
[[noreturn]] void RunSetup();

}  // namespace setup
