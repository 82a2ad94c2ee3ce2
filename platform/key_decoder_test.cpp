// Key decoding: terminal byte sequences to PC key codes, and the lone Escape.
#include "platform/key_decoder.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

// Runs byte strings through a KeyDecoder and compares the whole output with the expected key code
// bytes. Decode feeds the bytes one by one and then calls Timeout once, so a string that stops
// inside a sequence is settled as if the escape delay had passed. It builds a new decoder per
// call, so no pending byte carries over from one case to the next. The last test drives a decoder
// by hand, because it has to look at the output and at Pending() between bytes.
std::vector<uint8_t> Decode(const std::string& bytes) {
  KeyDecoder decoder;
  std::vector<uint8_t> out;
  for (char c : bytes) decoder.Feed(static_cast<uint8_t>(c), &out);
  decoder.Timeout(&out);
  return out;
}

std::vector<uint8_t> Extended(uint8_t scan) { return {0, scan}; }

TEST(KeyDecoderTest, TerminalSequencesGiveExtendedKeys) {
  // Literals are split where a hex digit follows, as in "\x1b" "c", since \x would take the digit
  // into the escape. A Ctrl case traced: "1;5" before D gives modifier 5, so Left (75) becomes
  // Ctrl+Left (115).
  const struct {
    const char* bytes;
    uint8_t scan;
  } cases[] = {
      {"\x1bOP", kScanF1},     {"\x1bOQ", kScanF2},     {"\x1bOR", kScanF3},
      {"\x1bOS", kScanF4},     {"\x1b[11~", kScanF1},   {"\x1b[14~", kScanF4},
      {"\x1b[[A", kScanF1},    {"\x1b[[E", kScanF5},    {"\x1b[15~", kScanF5},
      {"\x1b[17~", kScanF6},   {"\x1b[20~", kScanF9},   {"\x1b[21~", kScanF10},
      {"\x1b[A", kScanUp},     {"\x1b[B", kScanDown},   {"\x1b[C", kScanRight},
      {"\x1b[D", kScanLeft},   {"\x1bOA", kScanUp},     {"\x1bOD", kScanLeft},
      {"\x1b[H", kScanHome},   {"\x1b[F", kScanEnd},    {"\x1b[1~", kScanHome},
      {"\x1b[4~", kScanEnd},   {"\x1b[7~", kScanHome},  {"\x1b[8~", kScanEnd},
      {"\x1bOH", kScanHome},   {"\x1bOF", kScanEnd},    {"\x1b[5~", kScanPgUp},
      {"\x1b[6~", kScanPgDn},  {"\x1b[2~", kScanIns},   {"\x1b[3~", kScanDel},
      {"\x1b[5;5~", kScanCtrlPgUp}, {"\x1b[6;5~", kScanCtrlPgDn},
      {"\x1b[1;5H", kScanCtrlHome}, {"\x1b[5^", kScanCtrlPgUp},
      {"\x1b[1;5F", kScanCtrlEnd},  {"\x1b[1;5D", kScanCtrlLeft},
      {"\x1b[1;5C", kScanCtrlRight},
      {"\x1b[1;2A", kScanUp},  // Shift+Up reads as Up
      {"\x1b" "c", 46},  {"\x1b" "C", 46},  {"\x1bq", 16},  {"\x1bm", 50},
      {"\x1b" "a", 30},  {"\x1bz", 44},     {"\x1bO", 24},  // Alt+O after the delay
      {"\x1b" "1", kScanF1},   {"\x1b" "9", kScanF9},   {"\x1b" "0", kScanF10},
  };
  for (const auto& c : cases) {
    // c.bytes + 1 skips the Escape, so a failure message prints readable text and not a live
    // terminal sequence.
    EXPECT_EQ(Decode(c.bytes), Extended(c.scan)) << "sequence ESC" << (c.bytes + 1);
  }
}

TEST(KeyDecoderTest, OrdinaryBytesAreFoldedAsThePcDelivers) {
  EXPECT_EQ(Decode("aZ \t"), (std::vector<uint8_t>{'a', 'Z', ' ', 9}));
  EXPECT_EQ(Decode("\x7f\x08"), (std::vector<uint8_t>{8, 8}));
  // CR gives 13 and the LF right after it is swallowed; the second LF and the last CR give 13
  // each, three in all.
  EXPECT_EQ(Decode("\r\n\n\r"), (std::vector<uint8_t>{13, 13, 13}));
  // The explicit length keeps the NUL and the b, which a plain C string would cut off.
  EXPECT_EQ(Decode(std::string("a\0b", 3)), (std::vector<uint8_t>{'a', 'b'}));
  EXPECT_EQ(Decode("\x13\x11\x03\x1a"), (std::vector<uint8_t>{19, 17, 3, 26}));
  EXPECT_EQ(Decode("\xc3\xa9x"), (std::vector<uint8_t>{'x'}));  // UTF-8 dropped
}

TEST(KeyDecoderTest, EscapeFollowedByOtherKeysAndBrokenSequences) {
  // The second Escape releases the first and becomes pending itself; Timeout then flushes it.
  EXPECT_EQ(Decode("\x1b\x1b"), (std::vector<uint8_t>{27, 27}));
  EXPECT_EQ(Decode("\x1b\r"), (std::vector<uint8_t>{27, 13}));
  EXPECT_EQ(Decode("\x1b[99~x"), (std::vector<uint8_t>{'x'}));  // unknown: dropped
  EXPECT_EQ(Decode("\x1b[5\x1b[6~"), Extended(kScanPgDn));     // cut short by Esc
  EXPECT_EQ(Decode("\x1b[1\r"), (std::vector<uint8_t>{13}));
  // Pending bytes stop growing at 16 (Escape, bracket, 14 digits); the other 26 digits are
  // swallowed, and "~" ends the sequence without a key, so z is read normally.
  EXPECT_EQ(Decode("\x1b[" + std::string(40, '1') + "~z"), (std::vector<uint8_t>{'z'}));
}

TEST(KeyDecoderTest, LoneEscapeWaitsForTheDelay) {
  // The decoder has no clock: 40 is stored and handed back, and the delay "passes" when Timeout is
  // called.
  KeyDecoder decoder(40);
  EXPECT_EQ(decoder.escape_delay_ms(), 40u);
  std::vector<uint8_t> out;
  decoder.Feed(27, &out);
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(decoder.Pending());
  decoder.Timeout(&out);
  EXPECT_EQ(out, std::vector<uint8_t>{27});
  EXPECT_FALSE(decoder.Pending());
  out.clear();
  decoder.Feed(27, &out);  // a sequence fed in pieces needs no timeout
  decoder.Feed('[', &out);
  decoder.Feed('5', &out);
  decoder.Feed('~', &out);
  EXPECT_EQ(out, Extended(kScanPgUp));
  EXPECT_FALSE(decoder.Pending());
}

}  // namespace
}  // namespace platform
