// The setup program's three screens and its confirmation: network type,
// data directory, local site code.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "support/layout.h"

namespace setup {

// Names shown for network types 0-4, in the order Up cycles through them.
constexpr std::array<std::string_view, 5> kNetworkTypeNames = {
    "Single User", "Novell Netware", "MsNet", "MsNet-MachineName", "CBIS Net"};

// Operating system configuration screen: clears the screen to blue, shows
// the banner, the terminal number and "Current Network Type", and lets Up
// and Down cycle the type until Enter or Esc. network_type_text starts the
// selection (0 when it is not a number) and ends as the number chosen in
// decimal; a number outside 0-4 shows no name and stays as it is until the
// first Up or Down.
void ChooseNetworkType(PString<4>& network_type_text);

// The text a typed data directory is kept as: a relative one made absolute
// against the current directory ("." and ".." folded), since the mail
// program looks for its files from its own directory; the separator added
// unless it ends with one (an empty value becomes the root). The letters
// stay as typed, since host paths are case-sensitive.
std::string TypedDataDirectory(std::string_view typed);

// Whether a directory in separator form can be the data directory: it
// fits the block's 64 characters, holds no ";" (which would split file
// block names), and changing into it succeeds (the current directory is
// restored afterwards).
bool IsValidDataDirectory(const std::string& directory);

// File directory screen: asks for the data directory in a 64-wide field on
// row 9 until a valid one is given; an invalid one shows
// "Invalid Drive/Directory....." for 2.3 s with two bells and brings back
// the value the screen started with. data_directory ends in separator form.
void AskDataDirectory(PString<64>& data_directory);

// Local site code screen: a 2-wide upper-casing field at row 13, column 25.
void AskSiteCode(PString<2>& site_code);

// "Is Info Correct  [Y/N]  (Y)  ?" on row 17, left standing. True for Y
// or Enter, false for N or Esc.
bool ConfirmSetup();

}  // namespace setup
