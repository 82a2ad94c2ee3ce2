// The mailbox report and the print of the editor text.
#include "mail/mail_report.h"

#include <algorithm>
#include <string>

#include "mail/mail_records.h"
#include "mail/mail_state.h"
#include "mail/print_spool.h"
#include "mail/store_retry.h"
#include "platform/screen.h"
#include "store/store.h"

namespace mail {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr char kFormFeed = '\f';
constexpr char kLineFeed = '\n';
constexpr size_t kSeparatorLength = 79;
constexpr int32_t kHeadingLines = 8;
constexpr int32_t kSeparatorLines = 3;
constexpr int kStatusRow = 25;
constexpr uint8_t kStatusAttr = 0x07;

std::string Line(std::string_view text) { return std::string(text) + std::string(kLineEnd); }

// Spools text up to its first 26, counting line feeds on the page: after
// any byte that leaves more than kPageLines lines, a form feed and CR LF,
// and the count starts again at new_page.
void SpoolPaged(const uint8_t* text, size_t length, int32_t& lines, int32_t new_page) {
  // Without a 26 in the buffer std::find returns text + length, so the whole buffer is text and
  // nothing past it is read.
  const uint8_t* end = std::find(text, text + length, kTextEnd);
  std::string out;
  for (const uint8_t* p = text; p != end; ++p) {
    out += static_cast<char>(*p);
    if (*p == kLineFeed) ++lines;
    // The test follows each byte, not just a line feed, because the caller's count may already be
    // past the limit: entering with 66, the first byte is written, then the form feed, and the
    // rest goes on the new page. Empty text does not enter the loop, so a high count stays for the
    // next call.
    if (lines > kPageLines) {
      out += kFormFeed;
      out += kLineEnd;
      lines = new_page;
    }
  }
  WriteSpool(out);
}

void ShowStatusLine(std::string_view text) {
  platform::Screen& screen = platform::TheScreen();
  if (text.empty()) {
    screen.FastFill(platform::kScreenColumns, 0, kStatusRow, 1, 0);
  } else {
    screen.FastFill(platform::kScreenColumns - 1, 0, kStatusRow, 2, 0);
    screen.FastWrite(text, kStatusRow, 2, kStatusAttr);
  }
  screen.Present();  // the mailbox is named while its mail is read
}

}  // namespace

void PrintReportHeader() {
  MailProgramState& state = TheMailState();
  const MessageRecord& message = state.Message;
  // The marker must give way to 1 before the 8 heading lines are added, so the first heading
  // leaves 9. Later headings add to the running count.
  if (state.PageLineCount == MailProgramState::kNothingPrinted) state.PageLineCount = 1;
  std::string out;
  out += Line(std::string(26, ' ') + "QX7800 ELECTRONIC MAIL SYSTEM");
  out += Line(std::string(36, '=') + DateText(TodayDayNumber()) + std::string(35, '='));
  out += Line("Printing Mail for: " + state.CurrentMailbox.str());
  out += Line("Topic            : " + message.Topic.str());
  out += Line("Taken By         : " + message.TakenBy.str());
  out += Line("Mail Taken       : " + DateText(message.DateTaken) + "   " +
              TwelveHourText(message.TimeTaken.view()));
  out += Line(std::string(kSeparatorLength, '='));
  WriteSpool(out);
  state.PageLineCount += kHeadingLines;
}

void PrintMailbox() {
  OpenPrintSpool();
  platform::TheScreen().Window(1, 1, platform::kScreenColumns, platform::kScreenRows);
  MailProgramState& state = TheMailState();
  const FileBlock messages = state.MessageFile;
  const std::string mailbox = state.CurrentMailbox.str();
  int32_t record = 0;
  // FindKey returns no key here, so key starts as the mailbox sought; NextKey then overwrites it,
  // and the loop ends once it names another mailbox.
  std::string key = mailbox;
  Repeat(messages, [&] { FindKey(messages, kCurrentMailKey, record, mailbox); });
  state.PageLineCount = MailProgramState::kNothingPrinted;
  while (StoreOk() && key == mailbox) {
    ShowStatusLine("Printing Mail for: " + key);
    uint16_t length = 0;
    Repeat(messages, [&] {
      GetVariableRecord(messages, record, &state.Message, length, sizeof(state.Message));
    });
    // A failed read skips the printing of this record only; NextKey below sets the status anew,
    // and that decides whether the loop goes on.
    if (StoreOk()) {
      PrintReportHeader();
      // Only the bytes read are text, whatever the header claims.
      const size_t text = length > kMessageHeaderLength ? length - kMessageHeaderLength : 0;
      SpoolPaged(state.Message.MessageText, text, state.PageLineCount, 1);
      // These bytes hold three line feeds, hence kSeparatorLines. They bypass SpoolPaged, so a
      // count of 55 becomes 58 with no form feed until the next text byte.
      WriteSpool(std::string(kLineEnd) + Line(std::string(kSeparatorLength, '-')) +
                 std::string(kLineEnd));
      state.PageLineCount += kSeparatorLines;
    }
    Repeat(messages, [&] { NextKey(messages, kCurrentMailKey, record, key); });
  }
  // The count first leaves the marker in PrintReportHeader, so a count still equal to it means no
  // heading was written and no trailer is due.
  if (state.PageLineCount < MailProgramState::kNothingPrinted) {
    WriteSpool(Line(std::string(kSeparatorLength, '-')) +
               Line("End of MailBox Delivery for: " + mailbox) + kFormFeed);
  }
  ShowStatusLine("");
  ClosePrintSpool();
}

void PrintEditorText(const uint8_t* text, size_t capacity) {
  OpenPrintSpool();
  // The count is local and begins at 0, so 58 line feeds fit the first page and later ones alike,
  // and PageLineCount is untouched.
  int32_t lines = 0;
  SpoolPaged(text, capacity, lines, 0);
  WriteSpool(std::string(1, kFormFeed) + std::string(kLineEnd));
  ClosePrintSpool();
}

}  // namespace mail
