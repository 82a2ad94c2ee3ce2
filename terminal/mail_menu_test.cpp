// The mail program's menu in a real terminal: the first start in an empty
// data directory, adding, editing and deleting users, the master password,
// and two programs on one data directory.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <thread>

#include "terminal/mail_installation.h"
#include "terminal/mail_session.h"
#include "terminal/tmux.h"

namespace terminal_test {
namespace {

class MailMenuTest : public ::testing::Test {
 protected:
  static std::unique_ptr<TmuxSession> Start(const Installation& installation,
                                            const std::map<std::string, std::string>& env = {}) {
    return StartMail(installation, env);
  }
};

TEST_F(MailMenuTest, FirstStartCreatesTheFilesAndEscEndsNormally) {
  Installation installation;
  ASSERT_TRUE(installation.ok());
  auto session = Start(installation);
  ASSERT_TRUE(session->ok());
  ASSERT_TRUE(session->WaitFor("No mailbox users have been")) << session->Text();
  ASSERT_TRUE(session->WaitFor("[ Mail Box User ]")) << session->Text();
  EXPECT_NE(session->Text().find("box users or  press ESCAPE"), std::string::npos);
  for (const char* name : {"QX7800.DAT", "QX7800.IDX", "QX7800U.DAT", "QX7800U.IDX"}) {
    EXPECT_TRUE(std::filesystem::exists(installation.path() + name)) << name;
  }
  session->SendKeys({"Escape"});
  EXPECT_TRUE(session->WaitFor("[0]")) << session->Text();
}

TEST_F(MailMenuTest, AHangUpEndsTheProgramInOrder) {
  Installation installation;
  ASSERT_TRUE(installation.ok());
  auto session = std::make_unique<TmuxSession>(
      std::vector<std::string>{"/bin/sh", "-c", "cd '" + installation.path() + "' && exec ./QX7800.EXE"});
  ASSERT_NO_FATAL_FAILURE(AddFirstUser(*session));
  const int pid = session->PanePid();
  ASSERT_GT(pid, 0);
  ::kill(pid, SIGHUP);
  EXPECT_EQ(session->WaitForExit(), 0);
  EXPECT_EQ(session->Text().find("MENU OPTIONS"), std::string::npos) << "terminal restored";
  // Both file blocks were closed: no journal is left and the next start
  // opens them without a question, with the user in place.
  EXPECT_EQ(std::filesystem::file_size(installation.path() + "QX7800U.DIA"), 1u);
  auto again = Start(installation);
  ASSERT_TRUE(again->WaitFor(Key("JONES") + "420000")) << again->Text();
  again->SendKeys({"Escape"});
  EXPECT_TRUE(again->WaitFor("[0]")) << again->Text();
}

TEST_F(MailMenuTest, AddingUsersWithTheSiteAddressAndTheDuplicateMessage) {
  Installation installation;
  ASSERT_TRUE(installation.ok());
  auto session = Start(installation);
  ASSERT_TRUE(session->WaitFor("[ Mail Box User ]")) << session->Text();
  TypeUser(*session, "jones");
  // The menu, with the bar on the first user at the default address.
  ASSERT_TRUE(session->WaitFor("[ MENU OPTIONS ]")) << session->Text();
  ASSERT_TRUE(session->WaitFor(Key("JONES") + "420000")) << session->Text();
  EXPECT_EQ(BarRow(*session), " " + Key("JONES") + "420000 ");
  EXPECT_NE(session->Text().find("MailBox  User     Address"), std::string::npos);

  SelectFunction(*session, 0);
  ASSERT_TRUE(session->WaitFor("[ Mail Box User ]")) << session->Text();
  TypeUser(*session, "adams", "420007");
  ASSERT_TRUE(session->WaitFor(Key("ADAMS") + "420007")) << session->Text();
  EXPECT_EQ(BarRow(*session), " " + Key("ADAMS") + "420007 ");

  // The same name and address again: the message, then the menu unchanged.
  SelectFunction(*session, 0);
  ASSERT_TRUE(session->WaitFor("[ Mail Box User ]")) << session->Text();
  session->SendText("jones");
  session->SendKeys({"Enter", "Enter"});
  ASSERT_TRUE(session->WaitFor("MAIL BOX NAME ALREADY EXISTS!")) << session->Text();
  ASSERT_TRUE(WaitUntilGone(*session, "MAIL BOX NAME ALREADY EXISTS!"));
  ASSERT_TRUE(WaitUntilGone(*session, "[ Mail Box User ]"));
  EXPECT_EQ(BarRow(*session), " " + Key("ADAMS") + "420007 ");
  EXPECT_EQ(RowText(*session, 7, 47, 27), " " + Key("ADAMS") + "420007 ");
  EXPECT_EQ(RowText(*session, 8, 47, 27), " " + Key("JONES") + "420000 ");
  EXPECT_EQ(RowText(*session, 9, 47, 27), std::string(27, ' '));
  Quit(*session);
}

TEST_F(MailMenuTest, MasterPasswordGuardsEditAndDelete) {
  Installation installation;
  ASSERT_TRUE(installation.ok());
  auto session = Start(installation);
  ASSERT_TRUE(session->WaitFor("[ Mail Box User ]")) << session->Text();
  TypeUser(*session, "jones");
  ASSERT_TRUE(session->WaitFor(Key("JONES") + "420000")) << session->Text();
  SelectFunction(*session, 0);
  ASSERT_TRUE(session->WaitFor("[ Mail Box User ]")) << session->Text();
  TypeUser(*session, "smith");
  ASSERT_TRUE(session->WaitFor(Key("SMITH") + "420000")) << session->Text();

  // F7 with no master password: the assignment at once, typed twice.
  session->SendKeys({"F7"});
  ASSERT_TRUE(session->WaitFor("[ Master Password Assignment ]")) << session->Text();
  // The menu hid the cursor; the password field shows where the typing goes.
  EXPECT_TRUE(WaitUntil([&] { return session->CursorVisible(); }));
  session->SendText("secret");
  session->SendKeys({"Enter"});
  ASSERT_TRUE(session->WaitFor("Retype Password:")) << session->Text();
  EXPECT_EQ(session->Text().find("SECRET"), std::string::npos) << "never shown";
  session->SendText("secret");
  session->SendKeys({"Enter"});
  ASSERT_TRUE(WaitUntilGone(*session, "[ Master Password Assignment ]"));
  EXPECT_EQ(ReadAll(installation.path() + "QX7800.CFG").find("SECRET"), std::string::npos)
      << "kept scrambled";

  // Edit asks for it; a wrong one opens nothing.
  SelectFunction(*session, 1);
  ASSERT_TRUE(session->WaitFor("ENTER PASSWORD")) << session->Text();
  session->SendText("wrong");
  session->SendKeys({"Enter"});
  ASSERT_TRUE(WaitUntilGone(*session, "ENTER PASSWORD"));
  EXPECT_EQ(session->Text().find("[ Mail Box User ]"), std::string::npos);

  // The right one opens the dialog on the user under the bar: rename it.
  SelectFunction(*session, 1);
  ASSERT_TRUE(session->WaitFor("ENTER PASSWORD")) << session->Text();
  session->SendText("secret");
  session->SendKeys({"Enter"});
  ASSERT_TRUE(session->WaitFor("[ Mail Box User ]")) << session->Text();
  ASSERT_TRUE(session->WaitFor("SMITH")) << session->Text();
  session->SendKeys({"C-y"});
  TypeUser(*session, "brown");
  ASSERT_TRUE(session->WaitFor(Key("BROWN") + "420000")) << session->Text();
  EXPECT_EQ(BarRow(*session), " " + Key("BROWN") + "420000 ");
  EXPECT_EQ(session->Text().find("SMITH"), std::string::npos);

  // Delete, after the password, without a question.
  SelectFunction(*session, 2);
  ASSERT_TRUE(session->WaitFor("ENTER PASSWORD")) << session->Text();
  session->SendText("secret");
  session->SendKeys({"Enter"});
  ASSERT_TRUE(WaitUntilGone(*session, "BROWN")) << session->Text();
  EXPECT_EQ(BarRow(*session), " " + Key("JONES") + "420000 ");

  // F7 again: checked, then removed by entering nothing twice.
  session->SendKeys({"F7"});
  ASSERT_TRUE(session->WaitFor("ENTER PASSWORD")) << session->Text();
  session->SendText("secret");
  session->SendKeys({"Enter"});
  ASSERT_TRUE(session->WaitFor("[ Master Password Assignment ]")) << session->Text();
  session->SendKeys({"Enter"});
  ASSERT_TRUE(session->WaitFor("Retype Password:")) << session->Text();
  session->SendKeys({"Enter"});
  ASSERT_TRUE(WaitUntilGone(*session, "[ Master Password Assignment ]"));
  // Edit now opens at once.
  SelectFunction(*session, 1);
  ASSERT_TRUE(session->WaitFor("[ Mail Box User ]")) << session->Text();
  session->SendKeys({"Escape"});
  Quit(*session);
}

TEST_F(MailMenuTest, AltCOpensTheCalendar) {
  Installation installation;
  ASSERT_TRUE(installation.ok());
  auto session = Start(installation);
  ASSERT_NO_FATAL_FAILURE(AddFirstUser(*session));
  session->SendKeys({"M-c"});
  ASSERT_TRUE(session->WaitFor("Pop-up Calendar")) << session->Text();
  EXPECT_NE(session->Text().find("PgUp, PgDn Month"), std::string::npos);
  session->SendKeys({"Escape"});
  ASSERT_TRUE(WaitUntilGone(*session, "Pop-up Calendar"));
  Quit(*session);
}

TEST_F(MailMenuTest, ASecondSingleUserProgramOnTheSameFilesIsRefused) {
  Installation installation;
  ASSERT_TRUE(installation.ok());
  auto first = Start(installation);
  ASSERT_NO_FATAL_FAILURE(AddFirstUser(*first));

  auto second = Start(installation);
  ASSERT_TRUE(second->ok());
  ASSERT_TRUE(second->WaitFor("System Error")) << second->Text();
  const std::string text = second->Text();
  EXPECT_NE(text.find("/10140"), std::string::npos) << text;
  EXPECT_NE(text.find("DOS Error    : 33"), std::string::npos) << text;
  EXPECT_NE(text.find("QX7800]"), std::string::npos) << text;
  // Esc in the window ends the second program; the first goes on.
  second->SendKeys({"Escape"});
  EXPECT_TRUE(second->WaitFor("Program Aborted", kDefaultTimeout, true)) << second->Text();
  EXPECT_TRUE(second->WaitFor("[0]", kDefaultTimeout, true)) << second->Text();
  EXPECT_EQ(BarRow(*first), " " + Key("JONES") + "420000 ");
  Quit(*first);
}

// Two stations (on two clients of one share when the test runs on one):
// each sees the other's new user at its list's next poll, and no user is
// written over from a stale view.
TEST_F(MailMenuTest, TwoStationsInNetworkTypeTwoSeeAndKeepEachOthersUsers) {
  Installation installation("2");
  ASSERT_TRUE(installation.ok());
  auto first = StartStation(installation, 1);
  ASSERT_TRUE(first->WaitFor("[ Mail Box User ]")) << first->Text();
  EXPECT_NE(first->Text().find("Network Login Name"), std::string::npos) << "asked in network use";
  ASSERT_NO_FATAL_FAILURE(TypeNetworkUser(*first, "alpha"));
  ASSERT_TRUE(first->WaitFor(Key("ALPHA") + "420000")) << first->Text();

  auto second = StartStation(installation, 2);
  ASSERT_TRUE(second->WaitFor(Key("ALPHA") + "420000")) << second->Text();
  ASSERT_NO_FATAL_FAILURE(AddNetworkUser(*second, "bravo"));
  ASSERT_TRUE(second->WaitFor(Key("BRAVO") + "420000")) << second->Text();
  // The other station's list picks it up at its next poll (about 4.9 s).
  ASSERT_TRUE(first->WaitFor(Key("BRAVO") + "420000", milliseconds(15000))) << first->Text();
  ASSERT_NO_FATAL_FAILURE(AddNetworkUser(*first, "charlie"));
  ASSERT_TRUE(first->WaitFor(Key("CHARLIE") + "420000")) << first->Text();
  EXPECT_TRUE(second->WaitFor(Key("CHARLIE") + "420000", milliseconds(15000))) << second->Text();
  Quit(*second);
  Quit(*first);

  // The files hold all three: a new start lists them.
  auto again = StartStation(installation, 1);
  for (const char* name : {"ALPHA", "BRAVO", "CHARLIE"}) {
    EXPECT_TRUE(again->WaitFor(Key(name) + "420000")) << name << "\n" << again->Text();
  }
  Quit(*again);
}

// A terminal made smaller and larger again while the list waits for a key
// gets the whole screen back from screen memory at once, without a key.
TEST_F(MailMenuTest, AResizeWhileTheListWaitsIsRedrawnWhole) {
  Installation installation;
  ASSERT_TRUE(installation.ok());
  auto session = Start(installation);
  ASSERT_NO_FATAL_FAILURE(AddFirstUser(*session));
  ASSERT_TRUE(session->WaitFor("Old Mail:")) << session->Text();
  const std::string menu = session->Text();
  const std::string title_row = session->Lines().at(1);

  session->Resize(80, 20);
  // Redrawn from the top: the title on row 2 again, not scrolled away.
  auto title_on_row_two = [&] {
    const std::vector<std::string> lines = session->Lines();
    return lines.size() == 20 && lines[1] == title_row;
  };
  ASSERT_TRUE(WaitUntil(title_on_row_two)) << session->Text();

  session->Resize(80, 25);
  EXPECT_TRUE(WaitUntil([&] { return session->Text() == menu; })) << session->Text();
  // A dialog opened and closed afterwards puts back the whole menu.
  session->SendKeys({"M-c"});
  ASSERT_TRUE(session->WaitFor("Pop-up Calendar")) << session->Text();
  session->SendKeys({"Escape"});
  EXPECT_TRUE(WaitUntil([&] { return session->Text() == menu; })) << session->Text();
  Quit(*session);
}

}  // namespace
}  // namespace terminal_test
