// Tests of taking a message driven by keys: the information windows, the
// editor's headers, legend and status line, the stored bytes, Esc with and
// without changes, the full buffer's error window, F5 and the notice.
#include "mail/message_entry.h"

#include <gtest/gtest.h>

#include <cstring>

#include "mail/message_testing.h"
#include "platform/keyboard.h"
#include "support/key_input.h"

namespace mail {
namespace {

using Frame = testing::FrameRecorder::Frame;

constexpr uint8_t kScanAltC = 46;

class MessageEntryTest : public testing::MessageTest {
 protected:
  void F(uint8_t n) { host.keys.Extended(static_cast<uint8_t>(platform::kScanF1 + n - 1)); }
  void Esc() { host.keys.Key(support::kKeyEsc); }
  std::vector<int32_t> Current() { return RecordsOf(kCurrentMailKey, jones); }
  // The last frame showing the editor (its top-left header).
  const Frame* EditorFrame() const {
    const Frame* found = nullptr;
    for (const Frame& frame : recorder.frames) {
      if (frame.Text(5, 6, 10) == " Mailbox: ") found = &frame;
    }
    return found;
  }
};

// The stored record byte by byte: header fields, zero fields, the text with
// its closing 26, TextLength and the record's length.
TEST_F(MessageEntryTest, TakenMessageIsStoredByteForByte) {
  host.keys.Text("call back\rann\rHello\rWorld");
  F(1);
  Run([] { TakeMessage(); });
  ASSERT_EQ(Current(), std::vector<int32_t>{1});
  const std::string text = "Hello\r\nWorld\x1A";
  MessageRecord expected{};
  expected.MailState = 'N';
  expected.MailboxKey = jones;
  expected.DateTaken = 46374;  // 20 December 2026, the virtual clock's day
  expected.TimeTaken = "09:30";
  expected.DestinationAddress = "010000";
  expected.TakenBy = "ANN";
  expected.Topic = "CALL BACK";
  expected.TextLength = static_cast<uint16_t>(text.size());
  std::memcpy(expected.MessageText, text.data(), text.size());
  const std::string bytes = StoredBytes(1);
  ASSERT_EQ(bytes.size(), 176 + text.size());
  EXPECT_EQ(bytes, std::string(reinterpret_cast<const char*>(&expected), bytes.size()));
  EXPECT_TRUE(host.shell.calls.empty()) << "no login name: no notice";
  EXPECT_EQ(host.Text(5, 6, 10), std::string(10, ' ')) << "the screen restored";
}

TEST_F(MessageEntryTest, AnEmptyTextSavedWithoutAChangeIs177Bytes) {
  host.keys.Text("\r\r");
  F(1);
  Run([] { TakeMessage(); });
  ASSERT_EQ(Current(), std::vector<int32_t>{1});
  const std::string bytes = StoredBytes(1);
  ASSERT_EQ(bytes.size(), 177u);
  EXPECT_EQ(Stored(1).TextLength, 1);
  EXPECT_EQ(bytes[176], '\x1A');
  EXPECT_EQ(bytes.substr(130, 44), std::string(44, '\0'));
  EXPECT_EQ(bytes.substr(72, 4), std::string(4, '\0'));
}

TEST_F(MessageEntryTest, TheInformationWindowsTakeUpperCaseWhateverKeyEndsThem) {
  host.keys.Text("abc").Key(support::kKeyEsc).Text("def");
  F(1);
  F(1);  // saves in the editor
  Run([] { TakeMessage(); });
  EXPECT_EQ(Stored(1).Topic, "ABC");
  EXPECT_EQ(Stored(1).TakenBy, "DEF");
  const Frame* topic = FrameWith("[ Message Information ]", 9);
  ASSERT_NE(topic, nullptr);
  EXPECT_EQ(topic->Text(10, 17, 6), "Topic:");
  EXPECT_EQ(topic->Attr(10, 17), 0x71);
  EXPECT_EQ(topic->Attr(9, 15), 0x70);
  EXPECT_EQ(topic->Attr(10, 24), 0x70);
  EXPECT_EQ(topic->Attr(12, 17), 0x07) << "the shadow";
  EXPECT_EQ(topic->cursor, platform::CursorShape::kThick);
  const Frame* operator_window = FrameWith("[ Operator Information ]", 11);
  ASSERT_NE(operator_window, nullptr);
  EXPECT_EQ(operator_window->Text(12, 17, 9), "Taken By:");
  EXPECT_EQ(operator_window->Text(10, 24, 3), "ABC") << "the first window stays above";
}

TEST_F(MessageEntryTest, TheEditorWithItsHeadersLegendAndStatus) {
  host.keys.Text("memo\rann\r").Text("Hi");
  F(1);
  Run([] { TakeMessage(); });
  const Frame* editor = EditorFrame();
  ASSERT_NE(editor, nullptr);
  const std::string header = " Mailbox: " + jones + " ";
  EXPECT_EQ(editor->Text(5, 6, header.size()), header);
  EXPECT_EQ(editor->Attr(5, 6), 0x1E);
  EXPECT_NE(Row(*editor, 24).find(" Topic: MEMO "), std::string::npos);
  EXPECT_EQ(editor->Text(5, 48, 28), " Line: 1   Column: 3     0% ");
  EXPECT_EQ(editor->Attr(5, 48), 0x1E);
  EXPECT_EQ(editor->Text(24, 5, 1), "\x0F") << "the changed mark";
  EXPECT_EQ(editor->Attr(24, 5), 0x1F);
  EXPECT_EQ(editor->Attr(6, 6), 0x1F);
  EXPECT_EQ(editor->Text(25, 1, 47), " ESC Abort  F1 Save  F3 Print  F5 Edit Topic   ");
  EXPECT_EQ(editor->Attr(25, 2), 0x74);
  EXPECT_EQ(editor->Attr(25, 6), 0x70);
  EXPECT_EQ(editor->Attr(25, 13), 0x74);
  EXPECT_EQ(editor->Attr(25, 80), 0x70);
  // The first frame of the editor: nothing changed yet.
  const Frame* first = FrameWith(" Line: 1   Column: 1     0% ", 5);
  ASSERT_NE(first, nullptr);
  EXPECT_NE(first->Text(24, 5, 1), "\x0F");
}

TEST_F(MessageEntryTest, EscWithoutChangesLeavesAtOnceAndWithChangesAsksFirst) {
  // No change: Esc leaves, nothing stored, no caution.
  host.keys.Text("\r\r");
  Esc();
  Run([] { TakeMessage(); });
  EXPECT_EQ(Current(), std::vector<int32_t>{});
  EXPECT_EQ(FrameWith(" Caution! ", 10), nullptr);

  // A change: Esc asks; another key goes back with the text kept; Esc
  // there abandons, nothing stored.
  host.keys.Text("\r\rabc");
  Esc();
  host.keys.Key('x');
  Esc();
  Esc();
  Run([] { TakeMessage(); });
  EXPECT_EQ(Current(), std::vector<int32_t>{});
  const Frame* caution = FrameWith(" Caution! ", 10);
  ASSERT_NE(caution, nullptr);
  EXPECT_EQ(caution->Text(12, 13, 54), "Changes have been made to this message.  Press any key");
  EXPECT_EQ(caution->Text(13, 13, 55), "to resume editing or <ESCAPE> to abort further editing.");
  EXPECT_EQ(caution->Attr(12, 13), 0x70);
  EXPECT_EQ(caution->Attr(10, 10), 0x74);
  EXPECT_EQ(caution->Attr(16, 12), 0x07) << "the shadow";
  EXPECT_EQ(host.sound.Bells(), 2);
  // After the x: the editor again with the text as it was.
  bool back = false;
  for (const Frame& frame : recorder.frames) {
    if (&frame > caution && frame.Text(6, 6, 3) == "abc" && Row(frame, 10).find("Caution") == std::string::npos) back = true;
  }
  EXPECT_TRUE(back);

  // A change, Esc, another key, then F1: stored with the text.
  host.keys.Text("\r\rabc");
  Esc();
  host.keys.Key(' ');
  F(1);
  Run([] { TakeMessage(); });
  ASSERT_EQ(Current().size(), 1u);
  EXPECT_EQ(Text(Stored(Current()[0])), "abc");
}

TEST_F(MessageEntryTest, AFullBufferKeepsWhatFitsAndShowsTheErrorWindow) {
  std::string typed;
  for (int i = 0; typed.size() < 3300; ++i) typed += "word" + std::to_string(i) + " ";
  host.keys.Text("\r\r").Text(typed).Pause(100).Key('x');
  F(1);
  Run([] { TakeMessage(); });
  ASSERT_EQ(Current().size(), 1u);
  const int32_t record = Current()[0];
  const MessageRecord message = Stored(record);
  EXPECT_EQ(message.TextLength, 3200);
  EXPECT_EQ(StoredBytes(record).size(), 3376u);
  EXPECT_EQ(message.MessageText[3199], 26);
  // What was kept is the start of what was typed (the editor's own line
  // ends aside).
  std::string kept;
  for (char c : Text(message)) {
    if (c != '\r' && c != '\n') kept += c;
  }
  EXPECT_GT(kept.size(), 3000u);
  EXPECT_EQ(typed.substr(0, kept.size()), kept);
  const Frame* error = FrameWith("E L E C T R O N I C    M A I L    E R R O R", 2);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->Text(2, 19, 43), "E L E C T R O N I C    M A I L    E R R O R");
  EXPECT_EQ(error->Attr(2, 19), 0x4E);
  EXPECT_EQ(error->Attr(1, 1), 0x4E);
  EXPECT_EQ(error->Text(3, 31, 19), "Edit buffer is full");
  EXPECT_EQ(error->Attr(3, 31), 0x4F);
  EXPECT_EQ(error->Text(4, 31, 20), " Press Any Key..... ");
  EXPECT_EQ(error->Attr(4, 31), 0x47);
  EXPECT_GE(host.sound.Bells(), 1);
}

TEST_F(MessageEntryTest, APasteWithALineTooLongIsKeptWhole) {
  // The error window discards the keys waiting when it shows: it comes
  // once the paste is in, and the key after it only closes it.
  host.keys.Text("\r\r").Text(std::string(300, 'x') + " tail").Pause(1000).Key('!');
  F(1);
  Run([] { TakeMessage(); });
  ASSERT_EQ(Current().size(), 1u);
  EXPECT_EQ(Text(Stored(Current()[0])), std::string(254, 'x') + "\r\n" + std::string(46, 'x') + " tail");
  const Frame* error = FrameWith("Line too long, carriage return inserted", 3);
  ASSERT_NE(error, nullptr);
}

TEST_F(MessageEntryTest, F5ChangesTheStoredTopicButNotTheHeader) {
  host.keys.Text("first\rann\rtext");
  F(5);
  host.keys.Key(support::kKeyCtrlY).Text("second\r\r");
  F(1);
  Run([] { TakeMessage(); });
  EXPECT_EQ(Stored(1).Topic, "SECOND");
  EXPECT_EQ(Text(Stored(1)), "text");
  const Frame* editor = EditorFrame();
  ASSERT_NE(editor, nullptr);
  EXPECT_NE(Row(*editor, 24).find(" Topic: FIRST "), std::string::npos);
}

TEST_F(MessageEntryTest, ALineNumberAboveNineHundredNinetyNineShowsThreeDigits) {
  host.keys.Text("\r\r").Text(std::string(1234, '\r'));
  Esc();
  Esc();
  Run([] { TakeMessage(); });
  EXPECT_NE(FrameWith(" Line: 123 Column: 1    77% ", 5), nullptr);
}

TEST_F(MessageEntryTest, AltCShowsTheCalendarAtColumn28Row11) {
  host.keys.Text("\r\r").Extended(kScanAltC);
  Esc();  // the calendar
  Esc();  // the editor, unchanged
  Run([] { TakeMessage(); });
  const Frame* calendar = FrameWith("Pop-up Calendar", 11);
  ASSERT_NE(calendar, nullptr);
  EXPECT_EQ(calendar->Attr(11, 28), 0x50);
  EXPECT_EQ(calendar->Attr(11, 27), 0x1F) << "the editor beside it";
}

TEST_F(MessageEntryTest, TheNoticeGoesOutForALoginNameOnly) {
  // The shell answers that this station is not logged in, which ends the
  // notice after its first request.
  platform::testing::ScriptedShell::Exchange answer{};
  answer.function = 0xE3;
  answer.reply = {0, 0, 0, 0, 0};
  host.shell.Always(answer);
  const struct {
    const char* login;
    bool asked;
  } cases[] = {{"", false}, {"JONES", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.login);
    UserRecord user = TheMailState().User;
    user.LoginName = c.login;
    TheMailState().User = user;
    host.shell.calls.clear();
    host.keys.Text("\r\r");
    F(1);
    Run([] { TakeMessage(); });
    EXPECT_EQ(!host.shell.calls.empty(), c.asked);
    EXPECT_EQ(Stored(Current().back()).LoginName, c.login);
  }
}

}  // namespace
}  // namespace mail
