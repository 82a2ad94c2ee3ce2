// The mail program's start and end in a real terminal: the title window,
// the terminal given back as it was, and the refusal of a small terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "terminal/mail_installation.h"
#include "terminal/mail_session.h"
#include "terminal/tmux.h"

namespace terminal_test {
namespace {

// The first start in an empty data directory waits in the first user
// dialog; Esc there ends the program normally.
void LeaveFirstUserDialog(TmuxSession& session) {
  ASSERT_TRUE(session.WaitFor("[ Mail Box User ]")) << session.Text();
  session.SendKeys({"Escape"});
}

TEST(MailStartTest, ShowsTheTitleWindow) {
  Installation installation;
  ASSERT_TRUE(installation.ok());
  // With the alternate screen off the pane keeps the last screen the
  // program drew (the status goes to row 25).
  TmuxSession session({"/bin/sh", "-c",
                       "tmux set-option -w alternate-screen off && " +
                           installation.Start() + "; printf '\\033[25;1H'" + Status()});
  ASSERT_TRUE(session.ok());
  LeaveFirstUserDialog(session);
  ASSERT_TRUE(session.WaitFor("[0]")) << session.Text();
  const PaneCells cells = session.Cells();
  ASSERT_GE(cells.size(), 24u);
  // Frame across rows 1-4, light grey on blue (17h): terminal 7 on 4.
  EXPECT_EQ(cells[0][0].glyph, "╒");
  EXPECT_EQ(cells[0][79].glyph, "╕");
  EXPECT_EQ(cells[3][0].glyph, "╘");
  EXPECT_EQ(cells[3][79].glyph, "╛");
  EXPECT_EQ(cells[1][0].glyph, "│");
  EXPECT_EQ(cells[0][40].foreground, 7);
  EXPECT_EQ(cells[0][40].background, 4);
  // Row 2: the product line from column 21, white on blue (1Fh): 15 on 4.
  const std::string product = "E L E C T R O N I C    M A I L    7 8 0 0";
  std::string row2;
  for (int column = 20; column < 61; ++column) row2 += cells[1][column].glyph;
  EXPECT_EQ(row2, product);
  EXPECT_EQ(cells[1][20].foreground, 15);
  EXPECT_EQ(cells[1][20].background, 4);
  // Row 3: the owner notice and version, in 17h.
  const std::vector<std::string> lines = session.Lines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_NE(lines[2].find("    Version 1.01"), std::string::npos) << lines[2];
  EXPECT_EQ(cells[2][10].foreground, 7);
  EXPECT_EQ(cells[2][10].background, 4);
  // Site code at row 4, column 77, in 17h.
  EXPECT_EQ(cells[3][76].glyph, "4");
  EXPECT_EQ(cells[3][77].glyph, "2");
  EXPECT_EQ(cells[3][76].foreground, 7);
  EXPECT_EQ(cells[3][76].background, 4);
  // Below: the dark shade in blue on light grey (71h): 4 on 7.
  EXPECT_EQ(cells[10][5].glyph, "▓");
  EXPECT_EQ(cells[10][5].foreground, 4);
  EXPECT_EQ(cells[10][5].background, 7);
}

TEST(MailStartTest, GivesBackTheTerminalAsItWas) {
  Installation installation;
  ASSERT_TRUE(installation.ok());
  // What the pane shows before, and where the cursor stands after: the
  // exit status is printed at the cursor.
  TmuxSession session({"/bin/sh", "-c",
                       "printf 'Shown before the start\\nsecond line '; " +
                           installation.Start() + Status()});
  ASSERT_TRUE(session.ok());
  LeaveFirstUserDialog(session);
  ASSERT_TRUE(session.WaitFor("[0]")) << session.Text();
  const std::vector<std::string> lines = session.Lines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Shown before the start");
  EXPECT_EQ(lines[1], "second line [0]");
  for (size_t row = 2; row + 1 < lines.size(); ++row) {
    EXPECT_EQ(lines[row].find_first_not_of(' '), std::string::npos)
        << "row " << row + 1 << ": " << lines[row];
  }
}

TEST(MailStartTest, NarrowTerminalOnlyRingsTwice) {
  Installation installation;
  ASSERT_TRUE(installation.ok());
  const std::string output = installation.path() + "pane.out";
  // Everything the program sends to the terminal is copied into a file.
  TmuxSession session(
      {"/bin/sh", "-c",
       "tmux pipe-pane 'cat >> \"" + output + "\"' && printf 'before ' && " +
           installation.Start() + Status()},
      {}, 79, 25);
  ASSERT_TRUE(session.ok());
  ASSERT_TRUE(session.WaitFor("[0]")) << session.Text();
  const std::string line = "QX7800 needs a terminal of at least 80 x 25; this one is 79 x 25.";
  const std::vector<std::string> lines = session.Lines();
  ASSERT_GE(lines.size(), 2u);
  // The explanation is written where the cursor stands after the restore.
  EXPECT_EQ(lines[0], "before " + line);
  EXPECT_EQ(lines[1], "[0]");
  // The copy is complete once the status has passed through it.
  std::string sent;
  WaitUntil([&] { return (sent = ReadAll(output)).find("[0]") != std::string::npos; },
            std::chrono::seconds(5));
  EXPECT_EQ(std::count(sent.begin(), sent.end(), '\a'), 2);
  EXPECT_EQ(sent.find("\xe2\x96\x93"), std::string::npos) << "no title drawn";
}

// A terminal type the host does not know, or one that cannot place the
// cursor, would leave the program running blind: it says so and ends, with
// a status of failure, before any file is touched.
TEST(MailStartTest, UnusableTerminalTypeIsExplained) {
  for (const std::string type : {"qx-no-such-terminal", "dumb"}) {
    SCOPED_TRACE(type);
    Installation installation;
    ASSERT_TRUE(installation.ok());
    TmuxSession session(
        {"/bin/sh", "-c", "export TERM=" + type + "; " + installation.Start() + Status()});
    ASSERT_TRUE(session.ok());
    ASSERT_TRUE(session.WaitFor("[1]")) << session.Text();
    const std::vector<std::string> lines = session.Lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0],
              "Cannot use this terminal as \"" + type + "\" (TERM); set TERM to its type.");
    EXPECT_EQ(lines[1], "[1]");
    EXPECT_FALSE(std::filesystem::exists(installation.path() + "QX7800U.DAT"));
  }
}

// Network type 2 without WORKSTATION: the system error window, and after
// the terminal is given back, what to set.
TEST(MailStartTest, NetworkTypeTwoWithoutWorkstationSaysWhatToSet) {
  Installation installation("2");
  ASSERT_TRUE(installation.ok());
  TmuxSession session({"/bin/sh", "-c", "unset WORKSTATION; " + installation.Start() + Status()});
  ASSERT_TRUE(session.ok());
  ASSERT_TRUE(session.WaitFor("Network initialization error/10310")) << session.Text();
  session.SendKeys({"Enter"});
  ASSERT_TRUE(session.WaitFor("[0]")) << session.Text();
  const std::vector<std::string> lines = session.Lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "WORKSTATION must be set to a number from 1 to 50 for network type 2.");
  EXPECT_EQ(lines[1], "[0]");
}

}  // namespace
}  // namespace terminal_test
