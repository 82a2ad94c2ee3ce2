// The setup program in a real terminal: the three screens, an invalid
// directory, the move into a new data directory typed relative to the
// current one, and a start of the mail program from there.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>

#include "terminal/mail_installation.h"
#include "terminal/tmux.h"

namespace terminal_test {
namespace {

namespace fs = std::filesystem;

// A fresh installation directory holding both built programs; the tmux
// server is started from inside it, so the programs run there.
class SetupTerminalTest : public ::testing::Test {
 protected:
  SetupTerminalTest() : previous_(fs::current_path()) {
    std::string pattern = (fs::temp_directory_path() / "qx-setup-XXXXXX").string();
    install_ = ::mkdtemp(pattern.data());
    fs::create_directories(install_ / "data");
    for (const char* program : {"QX7800.EXE", "QXCONFIG.EXE"}) {
      fs::copy_file(fs::path(BuildDir()) / program, install_ / program);
    }
  }
  ~SetupTerminalTest() override {
    fs::current_path(previous_);
    fs::remove_all(install_);
  }

  fs::path install_;

 private:
  fs::path previous_;
};

TEST_F(SetupTerminalTest, WholeSetupThenTheMailProgramStartsFromTheNewDirectory) {
  const std::string data = (install_ / "data").string() + "/";
  fs::current_path(install_);
  {
    TmuxSession session({(install_ / "QXCONFIG.EXE").string()});
    ASSERT_TRUE(session.ok());
    ASSERT_TRUE(session.WaitFor("OPERATING SYSTEM CONFIGURATION")) << session.Text();
    EXPECT_TRUE(session.WaitFor("Single User"));
    EXPECT_TRUE(session.WaitFor("Scan Choices"));
    EXPECT_TRUE(session.WaitFor("Terminal #"));
    const PaneCells cells = session.Cells();
    EXPECT_EQ(cells[4][2].glyph, "C");        // "Current Network Type", 02h
    EXPECT_EQ(cells[4][2].foreground, 2);
    EXPECT_EQ(cells[4][2].background, 0);
    EXPECT_EQ(cells[7][2].glyph, "↑");        // the arrows of code page 437
    EXPECT_EQ(cells[7][3].glyph, "↓");
    EXPECT_EQ(cells[4][22].background, 4);    // the blue screen between them
    EXPECT_EQ(cells[4][23].glyph, "S");       // "Single User", 1Fh
    EXPECT_EQ(cells[4][23].foreground, 15);
    EXPECT_EQ(cells[4][23].background, 4);

    session.SendKeys({"Up"});
    ASSERT_TRUE(session.WaitFor("Novell Netware")) << session.Text();
    session.SendKeys({"Down", "Down"});
    ASSERT_TRUE(session.WaitFor("CBIS Net")) << session.Text();
    session.SendKeys({"Up", "Enter"});
    ASSERT_TRUE(session.WaitFor("QX7800 File Directory.......")) << session.Text();

    // A directory that does not exist is refused and the old value comes back.
    session.SendKeys({"C-y"});
    session.SendText((install_ / "missing").string());
    session.SendKeys({"Enter"});
    ASSERT_TRUE(session.WaitFor("Invalid Drive/Directory.....")) << session.Text();
    ASSERT_TRUE(session.WaitFor("QX7800 File Directory.......")) << session.Text();

    // Typed relative to the current directory; stored whole.
    session.SendKeys({"C-y"});
    session.SendText("data");
    session.SendKeys({"Enter"});
    ASSERT_TRUE(session.WaitFor("Local Site Code.......")) << session.Text();
    session.SendText("ab");
    session.SendKeys({"Enter"});
    ASSERT_TRUE(session.WaitFor("Is Info Correct  [Y/N]  (Y)  ?")) << session.Text();
    EXPECT_TRUE(session.WaitFor("AB"));
    session.SendText("y");
    EXPECT_TRUE(session.WaitFor("Configuration Data Stored.......")) << session.Text();
    EXPECT_EQ(session.WaitForExit(), 0);
    EXPECT_NE(session.TextWithHistory().find("QX7800 Setup Program End."),
              std::string::npos)
        << session.TextWithHistory();
  }

  for (const char* name : {"QX7800.CFG", "QX7800.EXE", "QXCONFIG.EXE"}) {
    EXPECT_FALSE(fs::exists(install_ / name)) << name;
    EXPECT_TRUE(fs::exists(install_ / "data" / name)) << name;
  }
  const auto permissions = fs::status(install_ / "data" / "QX7800.EXE").permissions();
  EXPECT_NE(permissions & fs::perms::owner_exec, fs::perms::none);
  const std::string configuration = ReadAll((install_ / "data" / "QX7800.CFG").string());
  EXPECT_NE(configuration.find("\r\n" + data + "\r\n"), std::string::npos) << configuration;

  // The moved mail program finds its configuration through its block: no
  // missing-file message, and no second rewrite of the block.
  fs::current_path(install_ / "data");
  TmuxSession mail({data + "QX7800.EXE"});
  ASSERT_TRUE(mail.ok());
  // It opens its mail files there and asks for the first user; Esc ends it.
  ASSERT_TRUE(mail.WaitFor("[ Mail Box User ]")) << mail.TextWithHistory();
  mail.SendKeys({"Escape"});
  EXPECT_EQ(mail.WaitForExit(), 0) << mail.TextWithHistory();
  const std::string shown = mail.TextWithHistory();
  EXPECT_EQ(shown.find("File Missing!"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("Configuration Data Stored"), std::string::npos) << shown;
}

}  // namespace
}  // namespace terminal_test
