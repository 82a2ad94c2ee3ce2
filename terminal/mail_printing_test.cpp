// The mail program's printing, statistics window and purge in a real
// terminal: F3 to the file named by QX7800_LPT1, F6 with the host's
// figures, F8 back to the menu.
#include <gtest/gtest.h>

#include <sys/utsname.h>

#include <cstdio>
#include <filesystem>

#include "terminal/mail_installation.h"
#include "terminal/mail_session.h"
#include "terminal/tmux.h"

namespace terminal_test {
namespace {

TEST(MailPrintingTest, PrintStatisticsAndPurgeFromTheMenu) {
  Installation installation;
  ASSERT_TRUE(installation.ok());
  const std::string lpt = installation.path() + "LPT1.TXT";
  auto session = StartMail(installation, {{"QX7800_LPT1", lpt}});
  ASSERT_NO_FATAL_FAILURE(AddFirstUser(*session));

  // F3 on a mailbox without mail: the end of the empty spool file alone.
  session->SendKeys({"F3"});
  ASSERT_TRUE(WaitUntil([&] { return ReadAll(lpt) == "\x1A"; })) << ReadAll(lpt);
  ASSERT_TRUE(WaitUntilGone(*session, "Directing print information")) << session->Text();
  for (const auto& entry : std::filesystem::directory_iterator(installation.path())) {
    EXPECT_NE(entry.path().filename().string().rfind("TEMPPRNT.", 0), 0u) << "spool file deleted";
  }

  // F6: the window over the menu, the kernel's version as the system's.
  struct utsname names;
  ASSERT_EQ(uname(&names), 0);
  int major = 0, minor = 0;
  ASSERT_EQ(std::sscanf(names.release, "%d.%d", &major, &minor), 2);
  session->SendKeys({"F6"});
  ASSERT_TRUE(session->WaitFor("[Statistics]")) << session->Text();
  const std::string version =
      " Dos Version       " + std::to_string(major) + "." + std::to_string(minor);
  ASSERT_TRUE(session->WaitFor(version)) << session->Text();
  EXPECT_EQ(RowText(*session, 7, 26, 20), " Mail Users....... 1");
  EXPECT_EQ(RowText(*session, 8, 26, 21), " Current Drive.... C:");
  session->SendKeys({"Enter"});
  ASSERT_TRUE(WaitUntilGone(*session, "[Statistics]")) << session->Text();

  // F8 without a master password: the purge, then the menu again.
  session->SendKeys({"F8"});
  ASSERT_TRUE(session->WaitFor("PURGING MAIL FILES")) << session->Text();
  ASSERT_TRUE(session->WaitFor("Stand-By.....")) << session->Text();
  ASSERT_TRUE(session->WaitFor("[ MENU OPTIONS ]")) << session->Text();
  ASSERT_TRUE(session->WaitFor(Key("JONES") + "420000")) << session->Text();
  Quit(*session);
}

}  // namespace
}  // namespace terminal_test
