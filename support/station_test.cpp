// Station number and text, upper-casing, the bell, the abort, drive and
// disk figures, the command-line switch and number texts.
#include "support/station.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>

#include "platform/program_internal.h"
#include "platform/screen.h"
#include "platform/testing/test_host.h"

namespace support {
namespace {

using platform::testing::ScriptedShell;
using platform::testing::TestHost;

const std::vector<uint8_t> kAccessLevelRequest = {1, 0, 0x46};

// The bindery access level request, answered with object ID 1 (logged in)
// or not answered at all (no shell).
void ScriptLoggedIn(TestHost& host, bool logged_in) {
  ScriptedShell::Exchange exchange{0xE3, kAccessLevelRequest, {}, {}, false};
  // Without these reply bytes the exchange is still expected, but the code under test finds no
  // logged-in station.
  if (logged_in) exchange.reply = {0, 0, 0, 0, 1};
  host.shell.Expect(exchange);
}

void ScriptNodeAddress(TestHost& host, uint16_t high, uint16_t middle, uint16_t low) {
  ScriptedShell::Exchange exchange{0xEE, std::nullopt, {}, {}, true};
  // The parts go into CX, BX and AX because NetWareStationNumber shifts CX by 8 and BX by 4 and
  // adds AX unshifted.
  exchange.registers_out.cx = high;
  exchange.registers_out.bx = middle;
  exchange.registers_out.ax = low;
  host.shell.Expect(exchange);
}

TEST(WorkstationNumber, WholeDecimalNumbersOnly) {
  const struct {
    std::optional<std::string> value;
    int16_t number;
  } cases[] = {
      {std::nullopt, 0}, {"", 0},      {"5", 5},      {"  5", 5},    {"5 ", 0},
      {"0", 0},          {"-3", -3},   {"word", 0},   {"12ab", 0},   {"32767", 32767},
      {"40000", 0},      {"+7", 7},
  };
  for (const auto& c : cases) {
    TestHost host;
    // An absent variable is left out of the map, so it is tested apart from one that is present
    // but empty.
    if (c.value) host.environment.variables["WORKSTATION"] = *c.value;
    EXPECT_EQ(WorkstationNumber(), c.number) << c.value.value_or("(absent)");
  }
}

TEST(StationSuffix, FromWorkstationCutToThreeDigits) {
  const struct {
    std::optional<std::string> value;
    const char* text;
  } cases[] = {
      {std::nullopt, "0"}, {"5", "5"},  {"42", "42"},  {"300", "300"}, {"1234", "123"},
      {"1235", "123"},     {"0", "0"},  {"-3", "0"},   {"word", "0"},  {"5 ", "0"},
  };
  for (const auto& c : cases) {
    TestHost host;
    if (c.value) host.environment.variables["WORKSTATION"] = *c.value;
    // StationSuffix asks for the login state before it looks at WORKSTATION, so every case needs
    // this exchange, even those the variable decides.
    ScriptLoggedIn(host, false);
    EXPECT_EQ(StationSuffix(), c.text) << c.value.value_or("(absent)");
    // An empty list shows that the scripted query was really made and not skipped.
    EXPECT_TRUE(host.shell.expected.empty());
  }
}

TEST(StationSuffix, FromTheNetWareNodeAddress) {
  const struct {
    // The case of FFFFh would give "-1" if the sum were signed; as 65535 it is cut to "655".
    uint16_t high, middle, low;
    const char* workstation;
    const char* text;
  } cases[] = {
      {0, 0, 0x012C, nullptr, "300"},
      {1, 0, 0, nullptr, "256"},
      {0, 1, 0, nullptr, "16"},
      {0x0100, 0, 0x0007, nullptr, "7"},  // 10000h wraps to 0
      {0, 0, 0xFFFF, nullptr, "655"},     // taken as unsigned
      {0, 0, 0x012C, "5", "5"},
  };
  for (const auto& c : cases) {
    TestHost host;
    if (c.workstation) host.environment.variables["WORKSTATION"] = c.workstation;
    ScriptLoggedIn(host, true);
    // The scripts follow the order of the calls: login state, then node address. The address is
    // still requested in the case where WORKSTATION is 5 and overrides it.
    ScriptNodeAddress(host, c.high, c.middle, c.low);
    EXPECT_EQ(StationSuffix(), c.text);
    EXPECT_TRUE(host.shell.expected.empty());
  }
}

TEST(UpperCaseText, OnlySmallLettersChange) {
  // The backquote and the brace are the neighbours of a and z in ASCII, so they catch a range that
  // is one too wide. The byte E4h checks that letters outside ASCII are left as they are.
  EXPECT_EQ(UpperCaseText("abc xyz-Q1{}`\xE4"), "ABC XYZ-Q1{}`\xE4");
  EXPECT_EQ(UpperCaseText(std::string(300, 'a')), std::string(255, 'A'));
}

TEST(Beep, RingsTheBellOnce) {
  TestHost host;
  Beep();
  EXPECT_EQ(host.sound.Bells(), 1);
}

TEST(AbortProgram, BeepsWritesBothLinesAndEndsWithZero) {
  TestHost host;
  platform::Screen& screen = platform::TheScreen();
  screen.GotoXY(1, 3);
  // No line end follows this text, so the abort has to finish the line itself or its message would
  // be appended to row 3.
  screen.Write("busy");
  // Hiding the cursor first makes the later check meaningful, since a cursor already normal would
  // pass without being restored.
  screen.SetCursorShape(platform::CursorShape::kHidden);
  // AbortProgram does not return, so RunToEnd runs it and hands back the exit code, letting the
  // checks below go on.
  EXPECT_EQ(host.RunToEnd([] { AbortProgram("Disk full"); }), 0);
  EXPECT_EQ(host.sound.Bells(), 3);
  EXPECT_EQ(host.Text(3, 1, 5), "busy ");
  EXPECT_EQ(host.Text(4, 1, 10), "Disk full ");
  EXPECT_EQ(host.Text(5, 1, 16), "Program Aborted ");
  // The message is on row 4 and the closing line on row 5, so the final line end leaves the cursor
  // on row 6.
  EXPECT_EQ(screen.WhereY(), 6);
  EXPECT_EQ(screen.cursor_shape(), platform::CursorShape::kNormal);
  EXPECT_EQ(platform::LastWords(), (std::vector<std::string>{"Disk full", "Program Aborted"}));
}

TEST(CurrentDriveText, TheHostIsDriveC) { EXPECT_EQ(CurrentDriveText(), "C:"); }

TEST(DiskUsedPercent, SharesAndMissingDrives) {
  const struct {
    uint8_t drive;
    int64_t size, free;
    double percent;
  } cases[] = {
      {0, 100000000, 25000000, 75.0},
      {3, 100000000, 25000000, 75.0},
      {0, 8'000'000'000'000, 2'000'000'000'000, 75.0},  // beyond 32 bits
      {0, 0, 0, 0.0},
      {0, -1, -1, 0.0},
      {1, 100000000, 25000000, 0.0},  // drive A does not exist on the host
      {0, 1000, 1000, 0.0},
  };
  for (const auto& c : cases) {
    TestHost host;
    // The figures are set for every case, drive A included, so its 0 comes from the drive check
    // and not from missing disk data.
    host.environment.disk_size = c.size;
    host.environment.disk_free = c.free;
    EXPECT_DOUBLE_EQ(DiskUsedPercent(c.drive), c.percent)
        << int{c.drive} << " " << c.size << " " << c.free;
  }
}

TEST(CommandSwitch, SubstringInAnyCase) {
  const struct {
    // In the last case the switch is split over two arguments. Each argument is searched on its
    // own, so the pieces do not add up to a match.
    std::vector<std::string> arguments;
    const char* switch_text;
    bool found;
  } cases[] = {
      {{}, "/SFOFF", false},
      {{"/sfoff"}, "/SFOFF", true},
      {{"a", "b/SfOfFc"}, "/SFOFF", true},
      {{"/SFOFF"}, "/sfoff", true},
      {{"/SF", "OFF"}, "/SFOFF", false},
  };
  for (const auto& c : cases) {
    TestHost host;
    host.environment.arguments = c.arguments;
    EXPECT_EQ(CommandSwitch(c.switch_text), c.found) << c.switch_text;
  }
}

TEST(NumberText, RightAlignedNeverCutToWidthCutToTen) {
  const struct {
    int32_t value;
    uint8_t width;
    const char* text;
  } cases[] = {
      {1234, 3, "1234"},      {-5, 4, "  -5"},       {0, 0, "0"},
      {42, 6, "    42"},      {INT32_MIN, 0, "-214748364"},
      {INT32_MAX, 10, "2147483647"},
  };
  for (const auto& c : cases) {
    // INT32_MIN has 11 characters with its sign and loses its last digit to the limit of 10, while
    // INT32_MAX has exactly 10 and stays whole. For -5 in width 4 the sign counts, leaving two
    // blanks.
    EXPECT_EQ(NumberText(c.value, c.width), c.text) << c.value << " " << int{c.width};
  }
}

}  // namespace
}  // namespace support
