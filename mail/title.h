// The title window on rows 1-4 that stays for the whole run.
#pragma once

#include <cstdint>

namespace mail {

// Fills the screen with character 178 in 71h, opens a framed window over
// columns 1-80, rows 1-4 in 17h, writes the product line centred on row 2
// in 1Fh and the owner notice with the version centred on row 3 in 17h,
// sets the heading colour to 1Fh and writes SiteCode at row 4, column 77
// in 17h. Leaves the title rectangle as the text window and shows the
// screen at once.
void ShowTitle();

// The heading colour of the lists' column headings, set by ShowTitle.
uint8_t& HeadingColour();

}  // namespace mail
