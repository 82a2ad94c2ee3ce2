// Code page 437 glyphs, their ASCII stand-ins and the upper-case map.
#include "platform/codepage437.h"

#include <gtest/gtest.h>

#include <utility>

namespace platform {
namespace {

// Tests the code page tables in two ways: chosen characters against expected values, and a sweep
// over all 256 codes for properties that must hold everywhere. The samples cover letters, frame
// characters, shades and both ends of the range.
TEST(Codepage437Test, GlyphsOfTheSystemsCharacters) {
  const struct {
    uint8_t character;
    char32_t unicode;
    char ascii;
  } cases[] = {
      {0x00, U' ', ' '},      {0x01, U'\u263A', '*'}, {0x1A, U'\u2192', '>'},
      {'A', U'A', 'A'},       {0x7F, U'\u2302', '^'}, {0x81, U'\u00FC', 'u'},
      {0xB3, U'\u2502', '|'}, {0xCD, U'\u2550', '='}, {0xC4, U'\u2500', '-'},
      {0xD5, U'\u2552', '+'}, {0xB8, U'\u2555', '+'}, {0xD4, U'\u2558', '+'},
      {0xBE, U'\u255B', '+'}, {0xB1, U'\u2592', '#'}, {0xFE, U'\u25A0', '#'},
      {0xFF, U'\u00A0', ' '},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Cp437ToUnicode(c.character), c.unicode) << int(c.character);
    EXPECT_EQ(Cp437ToAscii(c.character), c.ascii) << int(c.character);
  }
  for (int character = 0; character < 256; ++character) {
    const char ascii = Cp437ToAscii(static_cast<uint8_t>(character));
    EXPECT_TRUE(ascii >= 0x20 && ascii < 0x7F) << character;
  }
}

TEST(Codepage437Test, UpperCaseMap) {
  // Both kinds of accented letter appear: 81h has a capital at 9Ah, while 83h falls back to plain
  // A. Codes such as A6h and E1h map to themselves.
  const std::pair<uint8_t, uint8_t> cases[] = {
      {'a', 'A'},   {'z', 'Z'},   {'A', 'A'},   {'@', '@'},   {'{', '{'},
      {0x81, 0x9A}, {0x82, 0x90}, {0x83, 'A'},  {0x84, 0x8E}, {0x87, 0x80},
      {0x91, 0x92}, {0x94, 0x99}, {0x98, 'Y'},  {0xA4, 0xA5}, {0xA3, 'U'},
      {0x8E, 0x8E}, {0x9A, 0x9A}, {0xA6, 0xA6}, {0xE1, 0xE1}, {0xFF, 0xFF},
  };
  for (const auto& [character, upper] : cases) {
    EXPECT_EQ(Cp437UpperCase(character), upper) << int(character);
  }
  for (int character = 0; character < 256; ++character) {
    const uint8_t upper = Cp437UpperCase(static_cast<uint8_t>(character));
    // Mapping twice must equal mapping once, so text already in upper case can be mapped again
    // without change.
    EXPECT_EQ(Cp437UpperCase(upper), upper) << "an upper case stays " << character;
  }
}

}  // namespace
}  // namespace platform
