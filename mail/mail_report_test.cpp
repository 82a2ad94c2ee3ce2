// Tests of printing: the bytes of a mailbox report and of the editor text,
// the spool file's name and leftovers, and the printer's failures through
// the recording printer and a spooler command on PATH.
#include "mail/mail_report.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "mail/main_menu.h"
#include "mail/message_entry.h"
#include "mail/message_testing.h"
#include "mail/print_spool.h"
#include "platform/printer.h"
#include "platform/program_internal.h"
#include "platform/testing/faulty_files.h"
#include "support/key_input.h"

namespace mail {
namespace {

using platform::testing::ReadFileBytes;
using platform::testing::WriteFileBytes;

const std::string kDashes(79, '-');
const std::string kEquals(79, '=');

// Both ends are included, so Lines(1, 49) holds 49 line feeds; the page break tests rely on that
// count.
std::string Lines(int first, int last) {
  std::string text;
  for (int i = first; i <= last; ++i) text += "Line " + std::to_string(i) + "\r\n";
  return text;
}

class PrintTest : public testing::MessageTest {
 protected:
  void SetUp() override {
    MessageTest::SetUp();
    platform::SetShell(nullptr);  // no NetWare: the station text comes from WORKSTATION
  }

  // Stores a message taken by ANN on 03/07/26 at time for mailbox.
  void Message(const std::string& mailbox, uint8_t state, const std::string& topic,
               const std::string& time, const std::string& text) {
    StoreFull(mailbox, state, topic, text, DayNumber({2026, 3, 7}), time);
  }

  // Builds the expected heading independently of PrintReportHeader. 12/20/26 is the day of
  // printing, so the test's clock must give that date; taken is passed already in twelve-hour
  // form, such as 12:30 am for a stored 00:30.
  static std::string Heading(const std::string& mailbox, const std::string& topic,
                             const std::string& taken) {
    return std::string(26, ' ') + "QX7800 ELECTRONIC MAIL SYSTEM\r\n" + std::string(36, '=') +
           "12/20/26" + std::string(35, '=') + "\r\n" + "Printing Mail for: " + mailbox +
           "\r\n" + "Topic            : " + topic + "\r\n" + "Taken By         : ANN\r\n" +
           "Mail Taken       : 03/07/26   " + taken + "\r\n" + kEquals + "\r\n";
  }

  void Print(const std::function<void()>& body) {
    // std::nullopt means the body returned without ending the program. A failed ASSERT here leaves
    // only this helper, so a caller's clean-up after Print still runs.
    ASSERT_EQ(host.RunToEnd(body), std::nullopt);
    EXPECT_TRUE(host.keys.empty());
    EXPECT_FALSE(std::filesystem::exists(PrintSpoolName())) << "the spool file is deleted";
  }

  const std::string smith = MakeMailboxKey("SMITH", "010000");
};

TEST_F(PrintTest, ReportOfAMailboxPagesHeadingsTextsAndTrailer) {
  Message(jones, kCurrentMail, "FIRST", "13:05", Lines(1, 49));
  // This message and the old one below are stored between the jones messages; the report must pass
  // over both, one for its mailbox and one for its state.
  Message(smith, kCurrentMail, "NOT HIS", "10:00", "other mailbox\r\n");
  Message(jones, kOldMail, "OLD", "10:00", "old mail is not printed\r\n");
  // Counted through: the new page starts at 1, the separator makes 4, the heading 12, 43 line
  // feeds 55 and the next separator 58. No form feed comes there, since only message text is
  // checked.
  Message(jones, kCurrentMail, "SECOND", "00:30", Lines(1, 43));
  Message(jones, kCurrentMail, "THIRD", "12:00", "short");
  TheMailState().CurrentMailbox = jones;
  Print([] { PrintMailbox(); });

  const std::string separator = "\r\n" + kDashes + "\r\n\r\n";
  // The first heading starts the page at 1 + 8 lines: the 49th line feed
  // of the first text ends line 58. The second message fills the new page
  // to 58 with its separator, so the third heading pushes the count over
  // 57 and the form feed follows the first character of its text.
  const std::string expected =
      Heading(jones, "FIRST", "01:05 pm") + Lines(1, 49) + "\f\r\n" + separator +
      Heading(jones, "SECOND", "12:30 am") + Lines(1, 43) + separator +
      Heading(jones, "THIRD", "12:00 pm") + "s\f\r\nhort" + separator + kDashes + "\r\n" +
      "End of MailBox Delivery for: " + jones + "\r\n\f";
  ASSERT_EQ(host.printer.jobs.size(), 1u);
  EXPECT_EQ(host.printer.jobs[0], expected + '\x1A');
  EXPECT_EQ(host.Char(25, 2), 0) << "row 25 is cleared at the end";
  // Row 25 named the mailbox while the mail was read.
  const auto* named = recorder.Find("Printing Mail for: " + jones, 25, 2);
  ASSERT_NE(named, nullptr);
  EXPECT_EQ(named->Attr(25, 2), 0x07);
}

TEST_F(PrintTest, MailboxWithoutCurrentMailSendsOnlyTheEndOfFile) {
  Message(jones, kOldMail, "OLD", "10:00", "old\r\n");
  TheMailState().CurrentMailbox = jones;
  Print([] { PrintMailbox(); });
  ASSERT_EQ(host.printer.jobs.size(), 1u);
  // No heading and no trailer are written, but the spool is still opened and closed, so a job with
  // the lone end byte goes out.
  EXPECT_EQ(host.printer.jobs[0], "\x1A");
}

TEST_F(PrintTest, StationAbove999SpoolsUnderThreeDigitsAndPrintsALeftoverFirst) {
  host.environment.variables["WORKSTATION"] = "1234";
  EXPECT_EQ(PrintSpoolName(), dir.path() + "TEMPPRNT.123");
  // The leftover has no end byte; its job below shows that one is added. It goes out as a job of
  // its own, ahead of the new text.
  WriteFileBytes(dir.File("TEMPPRNT.123"), "left from a run that ended\r\n");
  const std::string text = "one line\r\n\x1A";
  Print([&] { PrintEditorText(reinterpret_cast<const uint8_t*>(text.data()), text.size()); });
  ASSERT_EQ(host.printer.jobs.size(), 2u);
  EXPECT_EQ(host.printer.jobs[0], "left from a run that ended\r\n\x1A");
  // The 26 in text stops the copy and is not spooled; the form feed and CR LF come from
  // PrintEditorText, and the last byte from the spool.
  EXPECT_EQ(host.printer.jobs[1], "one line\r\n\f\r\n\x1A");
}

TEST_F(PrintTest, EditorTextOf120LinesBreaksAfterThe58thAnd116thLineFeed) {
  // Counting from 0, the 58th line feed gives 58, more than 57, and the count returns to 0; the
  // same happens at the 116th. Four line feeds and an unfinished line remain.
  std::string text = Lines(1, 120) + "no line end";
  text += '\x1A';
  // The length passed includes these bytes, so only the 26 before them keeps them out of the job.
  text += "bytes after the end are not text";
  Print([&] { PrintEditorText(reinterpret_cast<const uint8_t*>(text.data()), text.size()); });
  ASSERT_EQ(host.printer.jobs.size(), 1u);
  EXPECT_EQ(host.printer.jobs[0], Lines(1, 58) + "\f\r\n" + Lines(59, 116) + "\f\r\n" +
                                      Lines(117, 120) + "no line end\f\r\n\x1A");
}

TEST_F(PrintTest, ProgressWindowTurnsTheBarAndEndsAt100Percent) {
  const std::string text = Lines(1, 30) + '\x1A';
  Print([&] { PrintEditorText(reinterpret_cast<const uint8_t*>(text.data()), text.size()); });
  ASSERT_FALSE(recorder.frames.empty());
  const auto* window = recorder.Find(" Directing print information", 10, 27);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->Attr(10, 27), 0x57);
  EXPECT_EQ(window->Text(11, 27, 26), " to terminal printer.  [ ]");
  EXPECT_EQ(window->Text(12, 27, 28), " Percentage Transferred    %");
  EXPECT_EQ(window->Attr(9, 26), 0x5F);  // the frame
  EXPECT_EQ(window->Attr(10, 57), 0x07);  // the shadow
  // The last figure shown before the screen came back.
  const testing::FrameRecorder::Frame* last = nullptr;
  // Frames drawn after the window closed lack its first line, so last ends on the final frame that
  // still showed it.
  for (const auto& frame : recorder.frames) {
    if (frame.Text(10, 27, 28) == " Directing print information") last = &frame;
  }
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->Text(12, 51, 3), "100");
  EXPECT_EQ(last->Attr(12, 51), 0x5F);
  const std::string bar = last->Text(11, 51, 1);
  EXPECT_NE(std::string("\\\xB3/\xC4").find(bar), std::string::npos) << bar;
  EXPECT_EQ(host.Text(10, 27, 5), std::string(5, ' ')) << "the screen is restored";
  EXPECT_EQ(host.sound.Tones().front(), (std::pair<uint16_t, uint64_t>{5000, 40}));
}

TEST_F(PrintTest, RefusedCharacterIsSentAgainAfterTheErrorWindowAndAKey) {
  host.printer.fail_writes = 2;
  host.keys.Key('x').Key(support::kKeyEsc);  // any key goes on, Esc too
  const std::string text = "AB\x1A";
  Print([&] { PrintEditorText(reinterpret_cast<const uint8_t*>(text.data()), text.size()); });
  ASSERT_EQ(host.printer.jobs.size(), 1u);
  EXPECT_EQ(host.printer.jobs[0], "AB\f\r\n\x1A") << "every character exactly once";
  const auto* error = recorder.Find("PRINTER  ERROR", 9, 33);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->Attr(9, 33), 0xF4);
  EXPECT_EQ(error->Text(10, 21, 37), "Error occurred while printing.  Check");
  EXPECT_EQ(error->Text(11, 21, 19), "printer and re-try.");
  EXPECT_EQ(error->Attr(10, 21), 0x71);
  EXPECT_NE(error->Text(8, 21, 41).find(" Warning! "), std::string::npos);
  EXPECT_EQ(error->Attr(8, 20), 0x74);
  EXPECT_EQ(host.sound.Bells(), 2);
  const std::vector<std::pair<uint16_t, uint64_t>> one_error = {{800, 200}, {100, 200}};
  std::vector<std::pair<uint16_t, uint64_t>> tones = host.sound.Tones();
  // The size is asserted before the slices below, whose iterators would run past the end of a
  // shorter vector.
  ASSERT_EQ(tones.size(), 5u);  // the attention beep, then two errors
  EXPECT_EQ(std::vector(tones.begin() + 1, tones.begin() + 3), one_error);
  EXPECT_EQ(std::vector(tones.begin() + 3, tones.end()), one_error);
}

TEST_F(PrintTest, FailedJobIsSentAgainWhole) {
  host.printer.fail_jobs = 1;
  host.keys.Key(' ');
  const std::string text = "AB\x1A";
  Print([&] { PrintEditorText(reinterpret_cast<const uint8_t*>(text.data()), text.size()); });
  // The failed attempt leaves no entry in jobs, so the one entry is the complete repeat, from the
  // first byte to the end byte.
  ASSERT_EQ(host.printer.jobs.size(), 1u);
  EXPECT_EQ(host.printer.jobs[0], "AB\f\r\n\x1A");
  EXPECT_NE(recorder.Find("PRINTER  ERROR", 9, 33), nullptr);
}

TEST_F(PrintTest, SpoolFileThatCannotBeWrittenEndsTheProgramWithAReport) {
  const std::string text = "AB\x1A";
  // Each fault gets a run of its own, so the state changed by one has to be undone before the
  // next.
  for (platform::testing::FileCall call :
       {platform::testing::FileCall::kCreate, platform::testing::FileCall::kWrite}) {
    platform::testing::FaultyFiles failing(platform::Files());
    failing.FailNth(call, 1, platform::kDosAccessDenied);
    platform::SetFiles(&failing);
    const std::optional<int> ended = host.RunToEnd(
        [&] { PrintEditorText(reinterpret_cast<const uint8_t*>(text.data()), text.size()); });
    // failing lives only for this turn of the loop, so the file layer must be detached from it
    // before it is destroyed; the clean-up below also needs file calls that work.
    platform::SetFiles(nullptr);
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(host.printer.jobs.empty());
    EXPECT_EQ(platform::LastWords(),
              std::vector<std::string>{"Input/output error on the print spool file " +
                                       PrintSpoolName()});
    platform::ResetProgramState();
    // The program ended part way through printing, so the handle may still be open. The result is
    // dropped because after the failed create there may be nothing to close.
    static_cast<void>(platform::Files().Close(TheMailState().PrintSpool));
    TheMailState().PrintSpool = platform::kNoHandle;
    std::filesystem::remove(PrintSpoolName());
  }
}

// The spooler path: `lp` found on PATH, started without a shell, failing
// its first job and taking the second.
TEST_F(PrintTest, SpoolerThatFailsOnceGetsTheJobAgain) {
  const std::string bin = dir.File("bin");
  std::filesystem::create_directory(bin);
  // On its first run the script finds no lp.failed, creates it, drains its input and exits with 1;
  // on the second it skips that branch and appends its input to printed. Reading the input even
  // when failing keeps the writer from hitting a closed pipe.
  WriteFileBytes(bin + "/lp",
                 "#!/bin/sh\n"
                 "echo \"$@\" >> '" + dir.File("lp.args") + "'\n"
                 "if [ ! -e '" + dir.File("lp.failed") + "' ]; then\n"
                 "  : > '" + dir.File("lp.failed") + "'; cat > /dev/null; exit 1\n"
                 "fi\n"
                 "cat >> '" + dir.File("printed") + "'\n");
  // Without the execute bit the script could not be started from PATH.
  ASSERT_EQ(chmod((bin + "/lp").c_str(), 0755), 0);
  const char* old_path = std::getenv("PATH");
  const std::string saved_path = old_path ? old_path : "";
  // bin stands first so that this lp is found before a system one; the old PATH stays behind it
  // because the script calls cat.
  setenv("PATH", (bin + ":" + saved_path).c_str(), 1);
  platform::HostPrinter spooler;
  platform::SetPrinter(&spooler);
  host.keys.Key(' ');
  const std::string text = "to the spooler\r\n\x1A";
  Print([&] { PrintEditorText(reinterpret_cast<const uint8_t*>(text.data()), text.size()); });
  // spooler is local, so the printer must be switched back before the test returns.
  platform::SetPrinter(&host.printer);
  setenv("PATH", saved_path.c_str(), 1);
  EXPECT_EQ(ReadFileBytes(dir.File("printed")), "to the spooler\r\n\f\r\n\x1A");
  // Two equal lines prove two starts with the same arguments; printed, checked above, holds just
  // the input of the second.
  EXPECT_EQ(ReadFileBytes(dir.File("lp.args")), "-s -o raw -\n-s -o raw -\n");
  EXPECT_NE(recorder.Find("PRINTER  ERROR", 9, 33), nullptr);
}

TEST_F(PrintTest, MenuF3PrintsAProtectedMailboxOnlyAfterItsPassword) {
  StoreUser("SMITH", "010000", "PW", true);
  Message(smith, kCurrentMail, "FIRST", "13:05", "text\r\n");
  host.keys.Extended(platform::kScanDown);                 // the bar to SMITH
  host.keys.Extended(platform::kScanF3).Text("XX\r");      // wrong: nothing printed
  host.keys.Extended(platform::kScanF3).Text("pw\r");
  host.keys.Key(support::kKeyEsc);
  ASSERT_EQ(host.RunToEnd([] { MainMenu(); }), std::nullopt);
  EXPECT_TRUE(host.keys.empty());
  // A single job shows that the F3 with the wrong password sent nothing.
  ASSERT_EQ(host.printer.jobs.size(), 1u);
  // 26 blanks and the 29 characters of the title make the 55 bytes compared.
  EXPECT_EQ(host.printer.jobs[0].substr(0, 55),
            std::string(26, ' ') + "QX7800 ELECTRONIC MAIL SYSTEM");
  EXPECT_NE(host.printer.jobs[0].find("Printing Mail for: " + smith), std::string::npos);
  EXPECT_NE(host.printer.jobs[0].find("text\r\n\r\n" + kDashes), std::string::npos);
}

// F3 in the message editor prints the text as it stands, unsaved, and
// editing goes on.
TEST_F(PrintTest, EditorF3PrintsTheTextBeingEdited) {
  for (int i = 1; i <= 120; ++i) host.keys.Text("Line " + std::to_string(i) + "\r");
  host.keys.Extended(platform::kScanF3);
  host.keys.Text("X");  // still editing after the print
  host.keys.Key(support::kKeyEsc).Key(support::kKeyEsc);  // leave, abandon the changes
  Run([] { static_cast<void>(EditMessageText()); });
  ASSERT_EQ(host.printer.jobs.size(), 1u);
  EXPECT_EQ(host.printer.jobs[0], Lines(1, 58) + "\f\r\n" + Lines(59, 116) + "\f\r\n" +
                                      Lines(117, 120) + "\f\r\n\x1A");
  // Abandoning the changes leaves the edited text in the record buffer; it only keeps it out of
  // the store.
  EXPECT_EQ(Text(TheMailState().Message), Lines(1, 120) + "X");
  EXPECT_EQ(UsedRecords(messages()), 0) << "nothing stored";
}

}  // namespace
}  // namespace mail
