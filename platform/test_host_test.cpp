// The test host: pauses in the key queue, recorded tones, ending the program.
#include "platform/testing/test_host.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "platform/key_decoder.h"
#include "platform/program.h"
#include "platform/program_internal.h"

namespace platform::testing {
namespace {

// Checks the test host itself: its key queue, virtual clock, recorded sound, screen reset and the
// way it catches the end of a program. Time moves only through the host's clock, by Advance, Delay
// or a ReadKey that meets a pause, so the expected times are exact. RunToEnd runs a body and gives
// the exit code, or nullopt when the body returns without ending the program.
TEST(TestHostTest, PauseHoldsBackKeysUntilTheClockPassesIt) {
  TestHost host;
  host.keys.Key('a').Pause(500).Key('b');
  EXPECT_TRUE(host.keys.KeyPressed());
  EXPECT_EQ(host.keys.ReadKey(), 'a');
  host.clock.Advance(100);  // before the pause reached the head: not counted
  EXPECT_FALSE(host.keys.KeyPressed());
  // The 500 ms count from the read of 'a', so 499 is still one short.
  host.clock.Advance(499);
  EXPECT_FALSE(host.keys.KeyPressed());
  host.clock.Advance(1);
  EXPECT_TRUE(host.keys.KeyPressed());
  EXPECT_EQ(host.keys.ReadKey(), 'b');
  EXPECT_EQ(host.clock.Milliseconds(), 600u);

  host.keys.Pause(300).Extended(kScanF1);
  // An extended key is queued as two bytes, 0 and then the scan code, and the pause delays the
  // first.
  EXPECT_EQ(host.keys.ReadKey(), 0);  // reading waits the pause out
  EXPECT_EQ(host.clock.Milliseconds(), 900u);
  EXPECT_EQ(host.keys.ReadKey(), kScanF1);
  EXPECT_TRUE(host.keys.empty());
}

TEST(TestHostTest, ReadingAnEmptyQueueFailsAndEndsTheProgram) {
  TestHost host;
  std::optional<int> code;
  // The macro catches the failure that the empty queue reports, so this test passes only if it was
  // raised.
  EXPECT_NONFATAL_FAILURE(code = host.RunToEnd([&] { host.keys.ReadKey(); }),
                          "empty key queue");
  EXPECT_EQ(code, 99);
}

TEST(TestHostTest, EndProgramRunsExitHandlersLastFirstAndThrows) {
  TestHost host;
  std::string order;
  AddExitHandler([&] { order += "1"; });
  AddExitHandler([&] { order += "2"; });
  AddLastWords("Program Aborted");
  EXPECT_EQ(host.RunToEnd([] { EndProgram(3); }), 3);
  EXPECT_EQ(order, "21");
  EXPECT_EQ(LastWords(), std::vector<std::string>{"Program Aborted"});
  EXPECT_EQ(host.RunToEnd([] {}), std::nullopt);
  EXPECT_EQ(host.RunToEnd([] { EndProgram(0); }), 0);
  // The second EndProgram finds no handlers left, so order does not grow to "2121".
  EXPECT_EQ(order, "21");  // handlers run once
}

TEST(TestHostTest, ToneDurationsComeFromTheVirtualClock) {
  TestHost host;
  host.sound.Tone(5000);
  host.clock.Delay(40);
  host.sound.Bell();
  host.sound.Tone(440);
  host.clock.Delay(100);
  host.sound.NoTone();
  using Tones = std::vector<std::pair<uint16_t, uint64_t>>;
  // A new Tone closes the one before it: 5000 Hz lasts 40 ms although NoTone was not called, and
  // the bell does not interrupt it.
  EXPECT_EQ(host.sound.Tones(), (Tones{{5000, 40}, {440, 100}}));
  EXPECT_EQ(host.sound.Bells(), 1);
}

TEST(TestHostTest, ScreenIsResetAndCharacterZeroReadsBlank) {
  {
    TestHost host;
    TheScreen().FastWrite("Q", 1, 1, 0x70);
    TheScreen().Window(2, 2, 10, 10);
  }
  TestHost host;
  EXPECT_EQ(host.Row(1), std::string(kScreenColumns, ' '));
  EXPECT_EQ(TheScreen().CurrentWindow(), TextWindow{});
  TheScreen().FastFill(3, 0, 2, 1, 0x1F);
  // Text shows character 0 as a space, while Char returns the stored 0.
  EXPECT_EQ(host.Text(2, 1, 3), "   ");
  EXPECT_EQ(host.Char(2, 1), 0);
  EXPECT_EQ(host.Attr(2, 1), 0x1F);
}

}  // namespace
}  // namespace platform::testing
