// The host layer in a real terminal: colours, code page 437 frames and
// decoded keys, end to end through tmux.
#include <gtest/gtest.h>

#include <signal.h>

#include "terminal/tmux.h"

namespace terminal_test {
namespace {

class ScreenDemoTest : public ::testing::Test {
 protected:
  TmuxSession session{{BuildDir() + "/terminal/screen_demo"}};
};

TEST_F(ScreenDemoTest, DrawsColouredFrameCharacters) {
  ASSERT_TRUE(session.ok());
  ASSERT_TRUE(session.WaitFor("READY")) << session.Text();
  EXPECT_TRUE(session.WaitFor("SIZE 80x25 MODE 3"));
  const PaneCells cells = session.Cells();
  ASSERT_GE(cells.size(), 6u);
  EXPECT_EQ(cells[1][1].glyph, "╒");
  EXPECT_EQ(cells[1][2].glyph, "═");
  EXPECT_EQ(cells[1][12].glyph, "╕");
  EXPECT_EQ(cells[2][1].glyph, "│");
  EXPECT_EQ(cells[4][1].glyph, "╘");
  EXPECT_EQ(cells[4][12].glyph, "╛");
  // PC yellow on blue (1Eh): terminal bright yellow 11 on blue 4.
  EXPECT_EQ(cells[1][1].foreground, 11);
  EXPECT_EQ(cells[1][1].background, 4);
  // PC bright white on red (4Fh): terminal 15 on 1.
  EXPECT_EQ(cells[2][3].glyph, "D");
  EXPECT_EQ(cells[2][3].foreground, 15);
  EXPECT_EQ(cells[2][3].background, 1);
  EXPECT_EQ(cells[5][78].glyph, "h");  // "shadow" cut at column 80
  EXPECT_EQ(cells[6][0].glyph, " ");
}

// Terminals with 8 colours (and only 64 colour pairs) show intensity as
// bold; one without colours is the monochrome video mode 7.
TEST(ScreenDemoTermTest, FewerColoursFallBack) {
  {
    TmuxSession xterm({"env", "TERM=xterm", BuildDir() + "/terminal/screen_demo"});
    ASSERT_TRUE(xterm.WaitFor("MODE 3 READY")) << xterm.Text();
    const PaneCells cells = xterm.Cells();
    EXPECT_EQ(cells[1][1].foreground, 3);  // yellow = bold brown
    EXPECT_TRUE(cells[1][1].bold);
    EXPECT_EQ(cells[1][1].background, 4);
    EXPECT_EQ(cells[2][3].foreground, 7);
    EXPECT_EQ(cells[2][3].background, 1);
  }
  TmuxSession vt100({"env", "TERM=vt100", BuildDir() + "/terminal/screen_demo"});
  ASSERT_TRUE(vt100.WaitFor("MODE 7 READY")) << vt100.Text();
  const PaneCells cells = vt100.Cells();
  EXPECT_TRUE(cells[1][1].bold);
  EXPECT_TRUE(cells[1][1].reverse);  // a non-black background
  EXPECT_EQ(cells[1][1].glyph, "╒");
  EXPECT_FALSE(cells[7][0].reverse);  // "SIZE": light grey on black
  EXPECT_FALSE(cells[7][0].bold);
}

// Every cursor shape but hidden leaves a visible cursor, also on terminals
// whose "very visible" sequence does not undo the hidden state.
TEST(ScreenDemoTermTest, EveryShapeButHiddenShowsTheCursor) {
  for (const std::string term : {"tmux-256color", "screen", "xterm-256color"}) {
    TmuxSession session({"env", "TERM=" + term, BuildDir() + "/terminal/screen_demo"});
    ASSERT_TRUE(session.WaitFor("READY")) << term << "\n" << session.Text();
    int keys = 0;
    // Each visible shape after the hidden one, and from one visible shape
    // to another.
    for (const char shape : std::string("323130210")) {
      session.SendText(std::string(1, shape));
      ASSERT_TRUE(session.WaitFor("KEY " + std::to_string(shape) + " #" +
                                  std::to_string(++keys)))
          << term << "\n" << session.Text();
      EXPECT_EQ(session.CursorVisible(), shape != '3') << term << ", key " << keys;
    }
  }
}

TEST_F(ScreenDemoTest, DecodesKeysAndEndsInOrder) {
  ASSERT_TRUE(session.ok());
  ASSERT_TRUE(session.WaitFor("READY")) << session.Text();
  const struct {
    const char* key;
    const char* shown;
  } keys[] = {{"F1", "KEY 187"}, {"C-PPage", "KEY 132"}, {"M-c", "KEY 174"},
              {"F10", "KEY 196"}, {"C-Home", "KEY 247"}, {"BSpace", "KEY 8"},
              {"Escape", "KEY 27"}, {"Enter", "KEY 13"}, {"Up", "KEY 200"},
              {"C-s", "KEY 19"}, {"C-c", "KEY 3"}, {"C-z", "KEY 26"}};
  for (const auto& key : keys) {
    session.SendKeys({key.key});
    EXPECT_TRUE(session.WaitFor(key.shown)) << key.key << "\n" << session.Text();
  }
  session.SendText("q");
  EXPECT_EQ(session.WaitForExit(), 0);
  // The last words stay readable after the terminal was restored.
  EXPECT_TRUE(session.WaitFor("demo ended", kDefaultTimeout, true))
      << session.TextWithHistory();
}

TEST_F(ScreenDemoTest, ResizeIsRedrawnAndSigtermEndsInOrder) {
  ASSERT_TRUE(session.ok());
  ASSERT_TRUE(session.WaitFor("READY")) << session.Text();
  session.Resize(100, 30);
  session.SendText("x");
  EXPECT_TRUE(session.WaitFor("SIZE 100x30")) << session.Text();
  EXPECT_EQ(session.Cells()[1][1].glyph, "╒");
  const int pid = session.PanePid();
  ASSERT_GT(pid, 0);
  ::kill(pid, SIGTERM);
  EXPECT_EQ(session.WaitForExit(), 0);
  EXPECT_EQ(session.Text().find("READY"), std::string::npos);  // screen restored
}

}  // namespace
}  // namespace terminal_test
