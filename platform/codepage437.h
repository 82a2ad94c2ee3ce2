// Code page 437 characters as Unicode, and ASCII stand-ins for other locales.
#pragma once

#include <cstdint>

namespace platform {

// The Unicode character shown for a code page 437 character; 0 shows as a
// blank, 01h-1Fh and 7Fh as the PC's glyphs.
char32_t Cp437ToUnicode(uint8_t character);

// A printable ASCII character that stands in for it where the locale is
// not UTF-8 (lines as - = | +, shades and blocks as #, letters unaccented).
char Cp437ToAscii(uint8_t character);

}  // namespace platform
