// Tests of the memo editor: one table of key sequences and the texts they
// leave, then the screen, the procedures, the commands and creation.
#include "kit/memo_editor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/key_codes.h"
#include "platform/heap.h"
#include "platform/keyboard.h"
#include "platform/testing/test_host.h"

namespace kit {

using namespace platform::keys;
using platform::ReadKeyCode;
namespace {

using platform::testing::TestHost;

// The mail program's editor: text on columns 6-75, rows 6-23.
constexpr MemoWindow kWindow{6, 6, 75, 23};
// Text and frame share one attribute; the headers in the tests use 0x1E, so that a header cell can
// be told from a frame cell.
constexpr MemoColours kColours{0x1F, 0x1F};
constexpr uint32_t kMailCapacity = 3200;
constexpr uint8_t kKeyAltC = platform::ExtendedKeyCode(46);
constexpr uint8_t kKeyF1 = platform::ExtendedKeyCode(platform::kScanF1);

using Keys = std::vector<uint8_t>;

// The left operand is taken by value and extended, so key sequences can be chained with + without
// changing their parts.
Keys operator+(Keys a, const Keys& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
Keys T(std::string_view text) { return Keys(text.begin(), text.end()); }
// The same key pressed the given number of times in a row.
Keys K(uint8_t key, int times = 1) { return Keys(static_cast<size_t>(times), key); }

// Undoes the folding of key codes: below 128 a code is an ordinary key, from 128 up it is an
// extended key whose scan code is 128 less. Alt-C, scan code 46, is 174 here and goes in as 46
// again.
void Feed(TestHost& host, const Keys& keys) {
  for (uint8_t key : keys) {
    if (key < 128) {
      host.keys.Key(key);
    } else {
      // Ctrl-PgUp goes in unchanged: a scan code of 128 or above is not shifted by the folding, so
      // taking 128 off would send a different key.
      host.keys.Extended(key == kKeyCtrlPgUp ? key : static_cast<uint8_t>(key - 128));
    }
  }
}

std::string Repeat(std::string_view part, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += part;
  return text;
}

// "L01\r\nL02 ..." up to count lines.
std::string NumberedLines(int count) {
  // Numbers below 10 get a leading zero, so for the 40 lines used here each label has three
  // characters and a search for one finds only its own line. The last line gets no line end, since
  // that would add an empty line.
  std::string text;
  for (int i = 1; i <= count; ++i) {
    if (i > 1) text += "\r\n";
    text += (i < 10 ? "L0" : "L") + std::to_string(i);
  }
  return text;
}

// The text of a buffer up to its first 26, or "<no 26>".
std::string TextOf(const std::vector<uint8_t>& buffer) {
  // Bytes after the first 26 are ignored, so leftovers of deleted text do not disturb a
  // comparison.
  const auto end = std::find(buffer.begin(), buffer.end(), kEndOfText);
  if (end == buffer.end()) return "<no 26>";
  return std::string(buffer.begin(), end);
}

// One row of the table: the text to start from, the keys, and the text and errors they must leave.
// The defaults suit the usual case, so a row names only what differs from it.
struct EditCase {
  const char* name;
  std::string initial;  // text before the closing 26
  Keys keys;            // then Esc
  std::string expected;
  // Compared as a whole, in order: with the default empty list any report at all fails the case.
  std::vector<std::string> errors = {};
  // Counts the closing 26 as well: a capacity of 10 holds nine characters of text.
  uint32_t capacity = kMailCapacity;
  bool join_on_delete = true;
  bool closed = true;  // false: the buffer holds initial repeated, no 26
};

// Leaves exactly 10 bytes free in kMailCapacity: 51 lines of 62 bytes make 3162, the 27 y's 3189
// and the closing 26 makes 3190 of 3200. The paste case therefore keeps ten characters, "hello
// worl".
const std::string kFull = Repeat(std::string(60, 'x') + "\r\n", 51) + std::string(27, 'y');

// The window is 70 columns wide, so lines wrap at a margin of 69. With 60 a's, a blank and b's,
// the ninth b makes the length 70; Wrap searches back from index 68, finds the blank at index 60
// and breaks at 61, so the blank stays on the first line. For the line limit, 32766 line ends
// already make 32767 lines: Enter is refused there, while the "a" after it still goes in.
TEST(MemoEditorTest, KeySequencesLeaveTheseTexts) {
  // Joined they make 300 characters, 46 over the limit of 254. The break at 254 leaves 54 b's on
  // the first line and 46 on the second. In the Del case the second Del then takes one of the 54,
  // leaving 53.
  const std::string a200(200, 'a'), b100(100, 'b');
  const EditCase cases[] = {
      {"typing", "", T("Hello, world"), "Hello, world"},
      {"typing inserts before the text", "abc", T("XY"), "XYabc"},
      {"Enter splits the line", "abcd", K(kKeyRight, 2) + K(kKeyEnter), "ab\r\ncd"},
      {"Enter indents like the line", "", T("   one") + K(kKeyEnter) + T("two"),
       "   one\r\n   two"},
      {"Enter inside the indentation", "    x", K(kKeyRight, 2) + K(kKeyEnter),
       "  \r\n    x"},
      {"a word past the margin wraps", "",
       T(std::string(60, 'a') + " " + std::string(11, 'b')),
       std::string(60, 'a') + " \r\n" + std::string(11, 'b')},
      {"a blank at the margin starts the next line", "",
       T(std::string(69, 'a') + " b"), std::string(69, 'a') + " \r\nb"},
      {"a word ending at the margin goes along with the blank after it", "",
       T(std::string(64, 'a') + " bbbb c"), std::string(64, 'a') + " \r\nbbbb c"},
      {"typing in the middle wraps the line's end", std::string(40, 'a') + " " + std::string(28, 'c'),
       K(kKeyRight, 10) + T("ZZ"),
       std::string(10, 'a') + "ZZ" + std::string(30, 'a') + " \r\n" + std::string(28, 'c')},
      {"wrapped words start at column 1", "",
       T("        " + Repeat("word ", 13) + "end"),
       "        " + Repeat("word ", 12) + "\r\nword end"},
      {"a line without blanks grows past the window", "", T(std::string(100, 'x')),
       std::string(100, 'x')},
      {"the 255th character goes onto a new line", "", T(std::string(255, 'x')),
       std::string(254, 'x') + "\r\nx", {kTextLineTooLong}},
      {"typing into a full line breaks it after the cursor", std::string(254, 'x'),
       K(kKeyRight, 100) + T("Y"),
       std::string(100, 'x') + "Y\r\n" + std::string(154, 'x'), {kTextLineTooLong}},
      {"Tab inserts blanks to the next stop", "", T("a") + K(kKeyTab) + T("b") + K(kKeyTab) +
       K(kKeyTab) + T("c"), "a       b               c"},
      {"Tab in overwrite mode moves", "abcdefghij", K(kKeyIns) + K(kKeyTab) + T("X"),
       "abcdefghXj"},
      {"Tab in overwrite mode pads past the end", "ab", K(kKeyIns) + K(kKeyEnd) + K(kKeyTab) +
       T("X"), "ab      X"},
      {"Backspace deletes left", "abc", K(kKeyEnd) + K(kKeyBackspace) + T("Z"), "abZ"},
      {"Backspace at a line start joins the line above", "ab\r\ncd",
       K(kKeyDown) + K(kKeyBackspace) + T("-"), "ab-cd"},
      {"Backspace at the start of the text does nothing", "ab", K(kKeyBackspace), "ab"},
      {"a join past the limit breaks at the limit", a200 + "\r\n" + b100,
       K(kKeyDown) + K(kKeyBackspace),
       a200 + std::string(54, 'b') + "\r\n" + std::string(46, 'b'), {kTextLineTooLong}},
      {"a Del join past the limit breaks at the limit", a200 + "\r\n" + b100,
       K(kKeyEnd) + K(kKeyDel, 2),
       a200 + std::string(53, 'b') + "\r\n" + std::string(46, 'b'), {kTextLineTooLong}},
      {"Del deletes right", "abc", K(kKeyDel) + K(kKeyRight) + K(kKeyDel), "b"},
      {"Del at a line end joins the next line", "ab\r\ncd\r\nef",
       K(kKeyEnd) + K(kKeyDel) + K(kKeyDel), "abd\r\nef"},
      {"Del at a line end without the option", "ab\r\ncd", K(kKeyEnd) + K(kKeyDel), "ab\r\ncd",
       {}, kMailCapacity, false},
      {"Del at the end of the text does nothing", "ab", K(kKeyCtrlEnd) + K(kKeyDel), "ab"},
      {"Ctrl-Y deletes the line", "one\r\ntwo\r\nthree", K(kKeyDown) + K(kKeyEnd) +
       K(kKeyCtrlY) + T("X"), "one\r\nXthree"},
      {"Ctrl-Y on the last line empties it", "one\r\ntwo", K(kKeyDown) + K(kKeyCtrlY) +
       K(kKeyCtrlY), "one\r\n"},
      {"overwrite replaces, then appends", "abc", K(kKeyIns) + T("XY") + K(kKeyEnd) + T("Z") +
       K(kKeyIns) + K(kKeyHome) + T("i"), "iXYcZ"},
      {"arrows cross line ends", "ab\r\ncd", K(kKeyRight, 3) + T("1") + K(kKeyLeft, 2) + T("2"),
       "ab2\r\n1cd"},
      {"Up and Down aim for the same column", "abcdef\r\nab\r\nabcdef",
       K(kKeyEnd) + K(kKeyDown, 2) + T("X") + K(kKeyUp) + T("Y"), "abcdef\r\nabY\r\nabcdefX"},
      {"Home and End", "abc", K(kKeyEnd) + T("2") + K(kKeyHome) + T("1"), "1abc2"},
      {"Ctrl-End and Ctrl-Home", "ab\r\ncd", K(kKeyCtrlEnd) + T("2") + K(kKeyCtrlHome) + T("1"),
       "1ab\r\ncd2"},
      {"Ctrl-PgDn and Ctrl-PgUp", "ab\r\ncd", K(kKeyCtrlPgDn) + T("2") + K(kKeyCtrlPgUp) + T("1"),
       "1ab\r\ncd2"},
      {"PgDn and PgUp move a window's height", NumberedLines(40),
       K(kKeyPgDn) + K(kKeyHome) + T("D") + K(kKeyPgDn, 2) + K(kKeyHome) + T("E") +
           K(kKeyPgUp) + K(kKeyHome) + T("U"),
       [] {
         std::string text = NumberedLines(40);
         text.insert(text.find("L19"), "D");
         // Each search runs on the text as changed so far, so earlier insertions do not shift the
         // place.
         text.insert(text.find("L22"), "U");
         text.insert(text.find("L40"), "E");
         return text;
       }()},
      {"Ctrl-Right and Ctrl-Left by word", "one two  three\r\nfour",
       K(kKeyCtrlRight, 2) + T("A") + K(kKeyCtrlRight) + T("B") + K(kKeyCtrlLeft, 3) + T("C"),
       "one Ctwo  Athree\r\nBfour"},
      {"Ctrl-Right at the last word goes to the end", "one two", K(kKeyCtrlRight, 3) + T("!"),
       "one two!"},
      {"a full buffer keeps what fits and reports once for keys typed ahead", "",
       T("abcdefghijkl"), "abcdefghi", {kTextBufferFull}, 10},
      {"a paste into a nearly full buffer keeps what fits", kFull,
       K(kKeyCtrlEnd) + T("hello world, this is a paste"), kFull + "hello worl",
       {kTextBufferFull}},
      {"a full buffer still takes overwriting and deleting", "abc",
       K(kKeyIns) + T("XY") + K(kKeyIns) + T("Z") + K(kKeyDel) + T("W"), "XYW",
       {kTextBufferFull}, 4},
      {"Enter into a full buffer changes nothing", "abc", K(kKeyEnd) + K(kKeyEnter), "abc",
       {kTextBufferFull}, 5},
      {"Enter keeps the indentation that fits", "    a", K(kKeyEnd) + K(kKeyEnter), "    a\r\n  ",
       {kTextBufferFull}, 10},
      {"a wrap that does not fit keeps the character", std::string(60, 'a') + " " +
       std::string(8, 'b'), K(kKeyEnd) + T("c"), std::string(60, 'a') + " " +
       std::string(8, 'b') + "c", {kTextBufferFull}, 71},
      {"Tab keeps the blanks that fit", "ab", K(kKeyEnd) + K(kKeyTab), "ab   ",
       {kTextBufferFull}, 6},
      {"a line too long in a full buffer stays", std::string(254, 'x'), K(kKeyEnd) + T("y"),
       std::string(254, 'x'), {kTextBufferFull}, 256},
      {"a buffer without 26 counts as empty", "qqqq", T("ab"), "ab", {}, 16, true, false},
      {"the 32768th line is refused", Repeat("\r\n", 32766), K(kKeyEnter) + T("a"),
       "a" + Repeat("\r\n", 32766), {kTextTooManyLines}, 70000},
  };
  for (const EditCase& c : cases) {
    // Names the case in a failure message, as the cases share the same checks.
    SCOPED_TRACE(c.name);
    // A new host for each case brings its own key queue, so keys left by a failed case do not
    // reach the next.
    TestHost host;
    std::vector<uint8_t> buffer(c.capacity + 8, 0xA5);  // 8 canary bytes past the capacity
    if (c.closed) {
      // The text and its 26 must fit the capacity. With 254 x's in 256 bytes one byte stays free:
      // enough for a character, but not for the character and line end that a full line needs.
      std::memcpy(buffer.data(), c.initial.data(), c.initial.size());
      buffer[c.initial.size()] = kEndOfText;
    } else {
      // Fills the capacity to its last byte, so no 26 lies anywhere in it. The initial text must
      // not be empty here, because its size is the divisor.
      for (uint32_t i = 0; i < c.capacity; ++i) buffer[i] = static_cast<uint8_t>(c.initial[i % c.initial.size()]);
    }
    MemoStatus status = MemoStatus::kBadWindow;
    std::optional<MemoEditor> editor =
        MemoEditor::Create(buffer.data(), c.capacity, kWindow, kColours, status);
    // Stops the test on failure, since the editor is dereferenced from here on.
    ASSERT_TRUE(editor.has_value());
    editor->SetJoinOnDelete(c.join_on_delete);
    std::vector<std::string> errors;
    // Copies each message and leaves the waiting keys alone, unlike the procedure in the paste
    // test below.
    editor->SetErrorProcedure([&](std::string_view message) { errors.emplace_back(message); });
    // The keys are all waiting before Run starts, so they count as one burst. An error among them
    // stays held while more keys wait and is reported when Esc ends the loop, which is why a case
    // expects one message however many keys failed.
    Feed(host, c.keys + K(kKeyEsc));
    EXPECT_EQ(editor->Run(), kMemoQuit);
    // Shows that Run read up to the Esc and did not end early.
    EXPECT_TRUE(host.keys.empty());
    const std::string text = TextOf(buffer);
    EXPECT_EQ(text, c.expected);
    // The length counts the closing 26, which TextOf leaves out.
    EXPECT_EQ(editor->TextLength(), text.size() + 1);
    EXPECT_EQ(errors, c.errors);
    for (size_t i = c.capacity; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xA5) << "written past";
  }
}

// The mail program's error procedure discards the keys waiting when it
// shows its window; the error of a paste waits until the paste is in, a
// short pause within it included.
TEST(MemoEditorTest, AnErrorDuringAPasteComesAfterThePaste) {
  TestHost host;
  std::vector<uint8_t> buffer(kMailCapacity, 0);
  // The 26 at the start makes the text empty; the zeros after it are not part of it.
  buffer[0] = kEndOfText;
  MemoStatus status = MemoStatus::kBadWindow;
  std::optional<MemoEditor> editor =
      MemoEditor::Create(buffer.data(), kMailCapacity, kWindow, kColours, status);
  ASSERT_TRUE(editor.has_value());
  std::vector<std::string> errors;
  // An error shown too early would lose the rest of the paste here, so the final text tells
  // whether the report waited.
  editor->SetErrorProcedure([&](std::string_view message) {
    errors.emplace_back(message);
    platform::Keyboard& keyboard = platform::TheKeyboard();
    while (keyboard.KeyPressed()) (void)keyboard.ReadKey();
  });
  // The 255th x breaks the full line and raises the error. That x starts the second line and the
  // 45 after it follow, making 46.
  Feed(host, T(std::string(300, 'x')));
  // At 25 ms this is shorter than the settling time, so the error must stay held until " tail" is
  // in.
  host.keys.Pause(kMemoSettleMs / 2);
  Feed(host, T(" tail"));
  // At 100 ms this outlasts the settling time, so the report comes here.
  host.keys.Pause(kMemoSettleMs * 2);
  // These keys arrive after the report, so the procedure does not discard them: the "!" reaches
  // the text and Esc ends Run.
  Feed(host, T("!") + K(kKeyEsc));
  EXPECT_EQ(editor->Run(), kMemoQuit);
  EXPECT_EQ(TextOf(buffer), std::string(254, 'x') + "\r\n" + std::string(46, 'x') + " tail!");
  // A single message, although the paste went on in two pieces after the error.
  EXPECT_EQ(errors, std::vector<std::string>{kTextLineTooLong});
}

// A headless screen with the editor of the mail program.
class MemoScreenTest : public ::testing::Test {
 protected:
  // The editor works in place on the fixture's buffer, so a second call would overwrite the text
  // of an editor made before.
  MemoEditor Make(const std::string& initial) {
    buffer.assign(kMailCapacity, 0);
    std::memcpy(buffer.data(), initial.data(), initial.size());
    buffer[initial.size()] = kEndOfText;
    // Starts as a failure, so the check below passes only if Create sets the status.
    MemoStatus status = MemoStatus::kBadWindow;
    std::optional<MemoEditor> editor =
        MemoEditor::Create(buffer.data(), kMailCapacity, kWindow, kColours, status);
    // An EXPECT, because gtest's ASSERT macros return without a value and so do not compile in a
    // function that returns one.
    EXPECT_EQ(status, MemoStatus::kOk);
    // The editor is move-only, so it has to be moved out of the optional.
    return std::move(*editor);
  }
  // Searches the right edge of the frame, column 76, for the solid block of the thumb. The result
  // is a screen row, or 0, which is no row, when there is no thumb.
  int ThumbRow() const {
    for (int row = kWindow.top; row <= kWindow.bottom; ++row) {
      if (host.Char(row, 76) == 0xDB) return row;
    }
    return 0;
  }

  TestHost host;
  // As a member it outlives the editors, which are locals of the tests.
  std::vector<uint8_t> buffer;
};

TEST_F(MemoScreenTest, DrawsFrameHeadersTextAndScrollBar) {
  MemoEditor editor = Make("Hello\r\nWorld");
  editor.AddScrollBar();
  editor.SetHeader(HeaderPlace::kTopLeft, " Mailbox: SMITH ", 0x1E);
  editor.SetHeader(HeaderPlace::kBottomCentre, " Topic: LUNCH ", 0x1E);
  // With Esc as the only key, the screen checked below is what the first Draw left.
  Feed(host, K(kKeyEsc));
  EXPECT_EQ(editor.Run(), kMemoQuit);

  // The frame lies one cell outside the window of columns 6-75 and rows 6-23: on columns 5 and 76
  // and rows 5 and 24.
  EXPECT_EQ(host.Char(5, 5), 0xDA);
  EXPECT_EQ(host.Char(5, 76), 0xBF);
  EXPECT_EQ(host.Char(24, 5), 0xC0);
  EXPECT_EQ(host.Char(24, 76), 0xD9);
  EXPECT_EQ(host.Char(12, 5), 0xB3);
  EXPECT_EQ(host.Char(5, 60), 0xC4);
  EXPECT_EQ(host.Attr(5, 5), 0x1F);
  EXPECT_EQ(host.Attr(24, 76), 0x1F);

  // The header has 16 characters, so it covers columns 6-21 and the frame line goes on at 22.
  EXPECT_EQ(host.Text(5, 6, 17), " Mailbox: SMITH \xC4");
  EXPECT_EQ(host.Attr(5, 6), 0x1E);
  EXPECT_EQ(host.Attr(5, 22), 0x1F);
  // (70 - 14) / 2 is 28, so the header starts at column 6 + 28 = 34, with a line character on
  // either side.
  EXPECT_EQ(host.Text(24, 33, 16), "\xC4 Topic: LUNCH \xC4");  // 14 characters centred on 70
  EXPECT_EQ(host.Attr(24, 34), 0x1E);

  // The rest of the row must be blanks, since DrawText fills each row to the window's width.
  EXPECT_EQ(host.Text(6, 6, 70), "Hello" + std::string(65, ' '));
  EXPECT_EQ(host.Text(7, 6, 5), "World");
  // A row below the last line is cleared in the same way.
  EXPECT_EQ(host.Text(8, 6, 70), std::string(70, ' '));
  EXPECT_EQ(host.Attr(6, 6), 0x1F);
  EXPECT_EQ(host.Attr(23, 75), 0x1F);

  // The bar's end characters take rows 6 and 23, with the shaded track between them. That leaves
  // rows 7 to 22 for the thumb, which stands on 7 while the cursor is on the first line.
  EXPECT_EQ(host.Char(6, 76), 0x1E);
  EXPECT_EQ(host.Char(23, 76), 0x1F);
  EXPECT_EQ(host.Char(15, 76), 0xB0);
  EXPECT_EQ(ThumbRow(), 7);
}

TEST_F(MemoScreenTest, TheEndOfAWrappedLineShowsWithoutScrolling) {
  MemoEditor editor = Make("");
  Feed(host, T("The quick brown fox jumps over the lazy dog and keeps running through the field.") +
                 K(kKeyUp) + K(kKeyEnd) + K(kKeyEsc));
  editor.Run();
  EXPECT_LE(editor.Column(), 70);
  // Seeing the line from its start shows that the view did not move sideways.
  EXPECT_EQ(host.Text(6, 6, 9), "The quick");
  EXPECT_EQ(host.Text(7, 6, 9), "through t");
}

TEST_F(MemoScreenTest, ScrollsDownAndSidewaysToTheCursor) {
  MemoEditor editor = Make(NumberedLines(40));
  editor.AddScrollBar();
  Feed(host, K(kKeyCtrlEnd) + K(kKeyEsc));
  editor.Run();
  EXPECT_EQ(host.Text(23, 6, 3), "L40");
  // The last line is on the bottom row, so the first one shown is 40 - 18 + 1 = 23.
  EXPECT_EQ(host.Text(6, 6, 3), "L23");
  // The last text line puts the thumb on the lowest row it can take, just above the bar's end.
  EXPECT_EQ(ThumbRow(), 22);
  // The editor keeps cursor and view between runs. PgUp moves both by 18 lines: the cursor from 40
  // to 22, the first line shown from 23 to 5.
  Feed(host, K(kKeyPgUp) + K(kKeyEsc));
  editor.Run();
  EXPECT_EQ(host.Text(6, 6, 3), "L05");
  EXPECT_EQ(editor.Line(), 22);

  // A line longer than the window: the view follows the cursor sideways.
  Feed(host, K(kKeyCtrlHome) + T(std::string(100, 'x') + "y") + K(kKeyEsc));
  editor.Run();
  EXPECT_EQ(editor.Column(), 102);
  // With 101 characters before the cursor, Scroll sets left_ to 101 - 70 + 1 = 32. The view thus
  // shows x's 33 to 100, which are 68, then the y and the L of "L01" under the cursor.
  EXPECT_EQ(host.Text(6, 6, 70), std::string(68, 'x') + "yL");
  EXPECT_EQ(host.Text(7, 6, 70), std::string(70, ' '));  // "L02" lies left of the view
  Feed(host, K(kKeyLeft, 20) + K(kKeyEsc));  // the view stays while the cursor shows
  editor.Run();
  EXPECT_EQ(host.Text(6, 6, 3), "xxx");
  // The same two characters in the last two columns, so the view has not moved: the cursor, now 81
  // characters in, is still right of left_.
  EXPECT_EQ(host.Text(6, 74, 2), "yL");
  Feed(host, K(kKeyEnd) + K(kKeyDown) + K(kKeyEsc));  // to column 4 of "L02": back to the start
  editor.Run();
  // "L02" has three characters, so Down stops after them although it aims further right. That is
  // within the window's width, which sets left_ back to 0.
  EXPECT_EQ(editor.Column(), 4);
  EXPECT_EQ(host.Text(6, 6, 3), "xxx");
  EXPECT_EQ(host.Text(7, 6, 3), "L02");
}

TEST_F(MemoScreenTest, StatusProcedureAfterTheFirstDrawAndEveryKey) {
  MemoEditor editor = Make("");
  // A snapshot of the values at each call, since the editor itself goes on changing.
  struct Status {
    int line, column;
    uint32_t length;
    bool changed;
    bool operator==(const Status&) const = default;
  };
  std::vector<Status> calls;
  editor.SetStatusProcedure([&](const MemoEditor& e) {
    calls.push_back({e.Line(), e.Column(), e.TextLength(), e.Changed()});
  });
  Feed(host, K(kKeyRight) + T("ab") + K(kKeyEnter) + T("c") + K(kKeyEsc));
  EXPECT_EQ(editor.Run(), kMemoQuit);
  // The first entry comes from the draw before any key. Right has nowhere to go in an empty text
  // but still causes a call; Enter adds two bytes, 3 to 5. Esc leaves the loop before the
  // procedure is called, so it adds no entry.
  const std::vector<Status> expected = {
      {1, 1, 1, false}, {1, 1, 1, false}, {1, 2, 2, true}, {1, 3, 3, true},
      {2, 1, 5, true},  {2, 2, 6, true},
  };
  EXPECT_EQ(calls, expected);
  EXPECT_TRUE(editor.Changed());
}

TEST_F(MemoScreenTest, AddedKeysReturnTheirCommandsAndEscQuits) {
  MemoEditor editor = Make("text");
  editor.AddCommand(kKeyF1, 100);
  editor.AddCommand(kKeyAltC, 101);
  editor.AddCommand(kKeyEnter, 102);  // an added key wins over an editing key
  platform::Screen& screen = platform::TheScreen();
  // A shape the editor itself does not set, so finding it after Run proves it was put back.
  screen.SetCursorShape(platform::CursorShape::kHidden);
  // Fed at once, but each Run reads only up to its command key and leaves the others for the next
  // one.
  Feed(host, T("a") + K(kKeyF1) + K(kKeyAltC) + K(kKeyEnter) + K(kKeyIns) + K(kKeyEsc));
  EXPECT_EQ(editor.Run(), 100);
  EXPECT_EQ(screen.cursor_shape(), platform::CursorShape::kHidden);  // as the caller had it
  EXPECT_EQ(editor.Run(), 101);
  EXPECT_EQ(editor.Run(), 102);
  // The Ins is still waiting at this point; the fourth Run reads it before Esc.
  EXPECT_TRUE(editor.InsertMode());
  EXPECT_EQ(editor.Run(), kMemoQuit);
  EXPECT_FALSE(editor.InsertMode());
  // No line end in the text: Enter returned its command and did not split the line.
  EXPECT_EQ(TextOf(buffer), "atext");
  // The cursor is still behind the "a" typed in the first Run, so its place carries over from run
  // to run.
  EXPECT_EQ(editor.Column(), 2);
}

// Records every place and shape the cursor was shown in.
class CursorDisplay : public platform::HeadlessDisplay {
 public:
  void Show(const platform::ScreenCells&, int column, int row, platform::CursorShape shape) override {
    const Cursor cursor{column, row, shape};
    // Equal neighbours are stored once, so the list holds changes of the cursor and does not
    // depend on how often the screen is shown.
    if (shown.empty() || !(shown.back() == cursor)) shown.push_back(cursor);
  }
  struct Cursor {
    int column, row;
    platform::CursorShape shape;
    bool operator==(const Cursor&) const = default;
  };
  std::vector<Cursor> shown;
};

TEST_F(MemoScreenTest, CursorStandsAtTheTypingPositionInItsShape) {
  CursorDisplay display;
  platform::TheScreen().SetDisplay(&display);
  platform::TheScreen().Window(10, 10, 20, 20);  // the caller's text window does not matter
  MemoEditor editor = Make("one\r\ntwo");
  Feed(host, K(kKeyDown) + K(kKeyEnd) + K(kKeyIns) + K(kKeyEsc));
  editor.Run();
  // The display is a local object, so the screen must let go of it before the test ends.
  platform::TheScreen().SetDisplay(nullptr);
  using Shape = platform::CursorShape;
  // The window starts at column 6, row 6. Down moves one row, End goes behind the three letters to
  // column 9, and Ins changes only the shape.
  const std::vector<CursorDisplay::Cursor> expected = {
      {6, 6, Shape::kNormal}, {6, 7, Shape::kNormal}, {9, 7, Shape::kNormal}, {9, 7, Shape::kBlock}};
  EXPECT_EQ(display.shown, expected);
  // PlaceCursor sets another window while editing, so this checks that Run restores the caller's.
  EXPECT_EQ(platform::TheScreen().CurrentWindow(), (platform::TextWindow{10, 10, 20, 20}));
}

TEST_F(MemoScreenTest, ErasePutsBackWhatTheEditorCovered) {
  // Rows 5 and 24 are the frame's top and bottom edge, so the editor will draw over these cells.
  platform::TheScreen().FastFill(80, 'z', 5, 1, 0x42);
  platform::TheScreen().FastFill(80, 'z', 24, 1, 0x42);
  MemoEditor editor = Make("abc");
  editor.Erase();  // never drawn: nothing
  EXPECT_EQ(host.Char(5, 5), 'z');
  Feed(host, K(kKeyEsc));
  // The first Draw inside Run saves the covered cells before it draws the frame.
  editor.Run();
  EXPECT_EQ(host.Char(5, 5), 0xDA);
  editor.Erase();
  EXPECT_EQ(host.Char(5, 5), 'z');
  EXPECT_EQ(host.Attr(24, 76), 0x42);
  // The text area comes back too: the "a" of "abc" stood here.
  EXPECT_EQ(host.Char(6, 6), ' ');
}

TEST(MemoEditorCreateTest, RefusesWhatCannotWorkAndAccountsTheLineTable) {
  TestHost host;
  uint8_t buffer[100] = {kEndOfText};
  // Starts as success, so a refusal must set the status itself.
  MemoStatus status = MemoStatus::kOk;
  // Each window breaks one bound only: here column 1 leaves no room for the frame's left edge,
  // then right 80 and bottom 25 leave none for the right and lower edge.
  EXPECT_FALSE(MemoEditor::Create(buffer, 100, {1, 6, 75, 23}, kColours, status));
  EXPECT_EQ(status, MemoStatus::kBadWindow);
  EXPECT_FALSE(MemoEditor::Create(buffer, 100, {6, 6, 80, 23}, kColours, status));
  EXPECT_EQ(status, MemoStatus::kBadWindow);
  EXPECT_FALSE(MemoEditor::Create(buffer, 100, {6, 6, 75, 25}, kColours, status));
  EXPECT_EQ(status, MemoStatus::kBadWindow);
  EXPECT_FALSE(MemoEditor::Create(nullptr, 100, kWindow, kColours, status));
  EXPECT_EQ(status, MemoStatus::kBadBuffer);
  EXPECT_FALSE(MemoEditor::Create(buffer, 0, kWindow, kColours, status));
  EXPECT_EQ(status, MemoStatus::kBadBuffer);

  platform::Heap& heap = platform::TheHeap();
  // The measure for the checks below: the line table takes its share from this heap, and the share
  // must be returned exactly once.
  const uint32_t free = heap.FreeBytes();
  {
    std::optional<MemoEditor> editor = MemoEditor::Create(buffer, 100, kWindow, kColours, status);
    EXPECT_EQ(status, MemoStatus::kOk);
    EXPECT_LT(heap.FreeBytes(), free);
    MemoEditor moved = std::move(*editor);
    // Destroys the moved-from editor. The share now belongs to the moved one, so the free bytes
    // must not rise yet.
    editor.reset();
    EXPECT_LT(heap.FreeBytes(), free);
  }
  // The moved editor went with the block, and the heap is back to where it started.
  EXPECT_EQ(heap.FreeBytes(), free);

  // The same buffer and window worked above, so the failure now comes from the small heap alone.
  heap.Reset(64);
  EXPECT_FALSE(MemoEditor::Create(buffer, 100, kWindow, kColours, status));
  EXPECT_EQ(status, MemoStatus::kNoMemory);
}

}  // namespace
}  // namespace kit
