// Code page 437 characters as Unicode, ASCII stand-ins for other locales,
// and the country upper-case map of the code page.
#pragma once

#include <cstdint>

namespace platform {

// The Unicode character shown for a code page 437 character; 0 shows as a
// blank, 01h-1Fh and 7Fh as the PC's glyphs.
char32_t Cp437ToUnicode(uint8_t character);

// A printable ASCII character that stands in for it where the locale is
// not UTF-8 (lines as - = | +, shades and blocks as #, letters unaccented).
char Cp437ToAscii(uint8_t character);

// The upper-case form of a code page 437 character, as the operating
// system's country map for the United States gives it: a-z become A-Z; of
// the accented letters from 80h on, those with a capital in the code page
// become it (\x81 -> \x9A, \x84 -> \x8E, \xA4 -> \xA5, ...) and the others
// their unaccented capital (\x83 -> A, \x88 -> E, \x93 -> O, ...). Every
// other character is its own upper case.
uint8_t Cp437UpperCase(uint8_t character);

}  // namespace platform
