// Key folding, the field editor key by key, the password field and the prompt.
#include "support/key_input.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/testing/test_host.h"

namespace support {
namespace {

using platform::TheScreen;
using platform::testing::KeyQueue;
using platform::testing::TestHost;

// Drives key reading, the editors and the prompt with queued keys and compares results, screen
// cells, cursor positions and bells. A test creates a TestHost, queues its keys and then makes the
// call, which runs through until an exit key or an accepted key. The screen cannot be looked at
// from outside during such a call, so a watching keyboard takes the place of the host's and notes
// the state whenever a key is asked for. The field's snapshots and the editor calls share kRow and
// kColumn, since both must mean the same cells.
constexpr int kRow = 3;
constexpr int kColumn = 5;

// The field's cells as text, FieldFill shown as '#'.
std::string FieldCells(const TestHost& host, int width) {
  std::string text = host.Text(kRow, kColumn, width);
  for (char& c : text) {
    // Where char is signed, the fill value 254 reads as -2 and would not equal kFieldFill without
    // the cast.
    if (static_cast<uint8_t>(c) == kFieldFill) c = '#';
  }
  return text;
}

// Passes the test host's keys on and notes, at every key wait, what the
// field shows, where the cursor stands and whether PasswordMode is on.
class WatchingKeyboard : public platform::Keyboard {
 public:
  struct Moment {
    std::string field;
    int cursor_column;
    bool password_mode;
  };
  // Replaces the host's keyboard until the destructor puts it back, so a watcher has to be
  // declared after its TestHost and be destroyed first.
  WatchingKeyboard(TestHost& host, int width) : host_(host), width_(width) {
    platform::SetKeyboard(this);
  }
  ~WatchingKeyboard() override { platform::SetKeyboard(&host_.keys); }
  bool KeyPressed() override { return host_.keys.KeyPressed(); }
  uint8_t ReadKey() override {
    // Taken before the key is handed on, so a moment shows the result of the keys before it, and
    // the last moment shows the field just before the exit key. An extended key is read in two
    // calls and leaves two moments.
    moments.push_back({FieldCells(host_, width_), TheScreen().WhereX(), PasswordMode()});
    return host_.keys.ReadKey();
  }
  std::vector<Moment> moments;

 private:
  TestHost& host_;
  int width_;
};

TEST(ReadKeyCode, FoldsExtendedKeys) {
  // A scan code below 128 has 128 added: F1 is 59 and gives 187, F10 is 68 and gives 196, Del is
  // 83 and gives 211.
  const struct {
    std::function<void(KeyQueue&)> press;
    KeyCode code;
  } cases[] = {
      {[](KeyQueue& k) { k.Key('a'); }, 'a'},
      {[](KeyQueue& k) { k.Key(13); }, kKeyEnter},
      {[](KeyQueue& k) { k.Extended(platform::kScanF1); }, 187},
      {[](KeyQueue& k) { k.Extended(platform::kScanF10); }, 196},
      {[](KeyQueue& k) { k.Extended(platform::kScanDel); }, 211},
      {[](KeyQueue& k) { k.Extended(platform::kScanCtrlPgUp); }, 132},  // 128 and up: as is
      {[](KeyQueue& k) { k.Key(0); }, 0},  // no scan code waiting
  };
  for (const auto& c : cases) {
    TestHost host;
    c.press(host.keys);
    EXPECT_EQ(ReadKeyCode(), c.code);
    // An empty queue shows that the scan code after the 0 was taken too and will not turn up later
    // as a key of its own.
    EXPECT_TRUE(host.keys.empty());
  }
}

TEST(KeySet, MembersRangesAndUnion) {
  constexpr KeySet digits = KeySet::Range('0', '9');
  // Range counts in an int, so a range ending at 255 stops there instead of wrapping round to 0.
  constexpr KeySet all = KeySet::Range(0, 255);
  EXPECT_TRUE(digits.Contains('0') && digits.Contains('9'));
  EXPECT_FALSE(digits.Contains('/') || digits.Contains(':'));
  // 63 and 64 lie on either side of the border between the first two 64-bit words.
  EXPECT_TRUE(all.Contains(0) && all.Contains(63) && all.Contains(64) && all.Contains(255));
  const KeySet exits = KeySet{kKeyEnter, kKeyEsc} | KeySet{kKeyF10};
  EXPECT_TRUE(exits.Contains(13) && exits.Contains(27) && exits.Contains(196));
  EXPECT_FALSE(exits.Contains(187));
  EXPECT_FALSE(KeySet(exits).Remove(kKeyEsc).Contains(kKeyEsc));
}

const KeySet kPrintable = KeySet::Range(32, 126);
const KeySet kEnterEsc = {kKeyEnter, kKeyEsc};

// One row of the editor table, filled in member order. The last two members have defaults, so a
// row gives them only when it needs other sets.
struct EditCase {
  const char* name;
  std::string initial;
  uint8_t width;
  bool upper_case;
  std::function<void(KeyQueue&)> press;  // the keys before the exit key
  KeyCode exit_press;                     // an ordinary exit key pressed last
  std::string value;
  KeyCode key;
  std::string field_before_exit;  // the field while the exit key is awaited
  int cursor_before_exit;         // its cursor column, relative to the field
  std::string field_after;        // the field once the editor returned
  int bells;
  KeySet accepted = kPrintable;
  KeySet exits = kEnterEsc;
};

// A code of 256 or more is queued as an extended key with 256 taken off; smaller codes are plain
// keys. The offset keeps the two apart in one list, as both fit in a byte.
void Press(KeyQueue& keys, std::initializer_list<int> codes) {
  for (int code : codes) {
    if (code >= 256) {
      keys.Extended(static_cast<uint8_t>(code - 256));
    } else {
      keys.Key(static_cast<uint8_t>(code));
    }
  }
}
constexpr int kLeft = 256 + platform::kScanLeft;
constexpr int kRight = 256 + platform::kScanRight;
constexpr int kHome = 256 + platform::kScanHome;
constexpr int kEnd = 256 + platform::kScanEnd;
constexpr int kDel = 256 + platform::kScanDel;
constexpr int kUp = 256 + platform::kScanUp;

TEST(EditField, KeyByKey) {
  // The field's tail is fill while editing and blank afterwards. Del leaves a blank in the freed
  // cell (ABCD becomes ACD, a blank, then fill), while Backspace redraws it as fill. In the Left
  // and Right row the fourth Right is ignored at the end of ABC, Left moves the cursor from 3 to
  // 2, and z overwrites the C, giving ABZ.
  const EditCase cases[] = {
      {"shows value then fill", "ABC", 10, true, [](KeyQueue&) {}, 13,
       "ABC", 13, "ABC#######", 0, "ABC       ", 0},
      {"typing overwrites", "ABC", 10, true, [](KeyQueue& k) { k.Text("x"); }, 13,
       "XBC", 13, "XBC#######", 1, "XBC       ", 0},
      {"typing appends at the end", "AB", 10, true,
       [](KeyQueue& k) { Press(k, {kEnd}); k.Text("cd"); }, 13,
       "ABCD", 13, "ABCD######", 4, "ABCD      ", 0},
      {"full field rings and keeps", "ABCDE", 5, true,
       [](KeyQueue& k) { Press(k, {kEnd, 'X'}); }, 13,
       "ABCDE", 13, "ABCDE", 5, "ABCDE", 1},
      {"refused character rings", "", 5, true, [](KeyQueue& k) { k.Text("1a"); }, 13,
       "1", 13, "1####", 1, "1    ", 1, KeySet::Range('0', '9')},
      {"small letters kept without upper case", "", 6, false,
       [](KeyQueue& k) { k.Text("ab"); }, 'y',
       "ab", 'Y', "ab####", 2, "ab    ", 0, kPrintable, KeySet{kKeyEnter, 'Y'}},
      {"printable exit key is not typed", "", 6, true,
       [](KeyQueue& k) { k.Text("A"); }, 'N',
       "A", 'N', "A#####", 1, "A     ", 0, kPrintable, KeySet{kKeyEnter, 'N'}},
      {"Esc keeps the edit", "", 6, true, [](KeyQueue& k) { k.Text("hi"); }, 27,
       "HI", 27, "HI####", 2, "HI    ", 0},
      {"Left and Right", "ABC", 10, true,
       [](KeyQueue& k) { Press(k, {kRight, kRight, kRight, kRight, kLeft, 'z'}); }, 13,
       "ABZ", 13, "ABZ#######", 3, "ABZ       ", 0},
      {"Ctrl-S and Ctrl-D", "ABC", 10, true,
       [](KeyQueue& k) { Press(k, {kKeyCtrlS, kKeyCtrlD, kKeyCtrlD}); }, 13,
       "ABC", 13, "ABC#######", 2, "ABC       ", 0},
      {"Home and Ctrl-A", "ABC", 10, true,
       [](KeyQueue& k) { Press(k, {kEnd, kHome, 'q', kKeyCtrlF, kKeyCtrlA, 'r'}); }, 13,
       "RBC", 13, "RBC#######", 1, "RBC       ", 0},
      {"Del in the middle", "ABCD", 10, true,
       [](KeyQueue& k) { Press(k, {kRight, kDel}); }, 13,
       "ACD", 13, "ACD ######", 1, "ACD       ", 0},
      {"Ctrl-G is Del", "ABCD", 10, true,
       [](KeyQueue& k) { Press(k, {kKeyCtrlG}); }, 13,
       "BCD", 13, "BCD ######", 0, "BCD       ", 0},
      {"Del at the end does nothing", "AB", 10, true,
       [](KeyQueue& k) { Press(k, {kEnd, kDel}); }, 13,
       "AB", 13, "AB########", 2, "AB        ", 0},
      {"Backspace", "ABCD", 10, true,
       [](KeyQueue& k) { Press(k, {kRight, kRight, kKeyBackspace}); }, 13,
       "ACD", 13, "ACD#######", 1, "ACD       ", 0},
      {"Backspace at 0 does nothing", "AB", 10, true,
       [](KeyQueue& k) { Press(k, {kKeyBackspace}); }, 13,
       "AB", 13, "AB########", 0, "AB        ", 0},
      {"Ctrl-Y at 0 empties", "ABC", 10, true,
       [](KeyQueue& k) { Press(k, {kKeyCtrlY}); }, 13,
       "", 13, "##########", 0, "          ", 0},
      {"Ctrl-Y cuts after the cursor", "ABCD", 10, true,
       [](KeyQueue& k) { Press(k, {kRight, kRight, kKeyCtrlY}); }, 13,
       "AB", 13, "AB########", 2, "AB        ", 0},
      {"control key in the exit set ends", "ABC", 10, true, [](KeyQueue&) {}, kKeyCtrlY,
       "ABC", kKeyCtrlY, "ABC#######", 0, "ABC       ", 0, kPrintable,
       KeySet{kKeyEnter, kKeyCtrlY}},
      {"other keys ignored silently", "AB", 10, true,
       [](KeyQueue& k) {
         // This row accepts all codes, so it is the range 32 to 126 that keeps 127 and 200 out of
         // the value, without a bell.
         Press(k, {kUp, kKeyTab, 127, 200});
         k.Key(0).Pause(10);  // extended key with no scan code waiting
       },
       13, "AB", 13, "AB########", 0, "AB        ", 0, KeySet::Range(0, 255)},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestHost host;
    WatchingKeyboard watch(host, c.width);
    c.press(host.keys);
    host.keys.Key(c.exit_press);
    std::string value = c.initial;
    const KeyCode key =
        EditField(value, c.width, kColumn, kRow, c.accepted, c.exits, c.upper_case);
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(key, c.key);
    // back() on an empty vector is undefined, so the test stops here when no key was asked for.
    ASSERT_FALSE(watch.moments.empty());
    EXPECT_EQ(watch.moments.back().field, c.field_before_exit);
    EXPECT_EQ(watch.moments.back().cursor_column - kColumn, c.cursor_before_exit);
    EXPECT_EQ(FieldCells(host, c.width), c.field_after);
    EXPECT_EQ(host.sound.Bells(), c.bells);
    EXPECT_TRUE(host.keys.empty());
  }
}

TEST(EditField, ExtendedExitKeyAndPStringValue) {
  TestHost host;
  host.keys.Text("ab").Extended(platform::kScanF10);
  PString<4> value("WXYZ");
  // min(10, 4) gives a field of four cells; a and b are typed as A and B over W and X, and the
  // text is copied back into the PString after the exit.
  const KeyCode key =
      EditField(value, 10, kColumn, kRow, kPrintable, KeySet{kKeyEnter, kKeyF10}, true);
  EXPECT_EQ(key, kKeyF10);
  EXPECT_EQ(value, "ABYZ");  // the width is kept within the capacity
}

TEST(EditPassword, NeverDrawsACharacterOfTheValue) {
  TestHost host;
  WatchingKeyboard watch(host, 8);
  host.keys.Text("ab");
  // Traced from OLD: ab gives ABD, Left and Del give AD, End and c give ADC, two Backspaces leave
  // A, q and r give AQR; then Home and Ctrl-Y empty the value and s leaves S.
  Press(host.keys, {kLeft, kDel, kEnd, 'c', kKeyBackspace, kKeyBackspace, 'q', 'r'});
  Press(host.keys, {kHome, kKeyCtrlY, 's'});
  host.keys.Key(13);
  std::string value = "OLD";
  EXPECT_EQ(EditPassword(value, 8, kColumn, kRow, kPrintable, kEnterEsc, true), 13);
  EXPECT_EQ(value, "S");
  EXPECT_FALSE(PasswordMode());

  // Cursor column of the field at every key wait (a scan code waits twice).
  const std::vector<int> cursors = {0, 1, 2, 2, 1, 1, 1, 1, 2, 3, 2, 1, 2, 3, 3, 0, 0, 1};
  ASSERT_EQ(watch.moments.size(), cursors.size());
  for (size_t i = 0; i < cursors.size(); ++i) {
    EXPECT_EQ(watch.moments[i].field, "########") << i;
    EXPECT_EQ(watch.moments[i].cursor_column - kColumn, cursors[i]) << i;
    EXPECT_TRUE(watch.moments[i].password_mode) << i;
  }
  // One fill character is left for the S; the unused cells are blanked on return.
  EXPECT_EQ(FieldCells(host, 8), "#       ");
  EXPECT_EQ(host.Row(kRow).find_first_of("OLDABCQRS"), std::string::npos);
}

TEST(EditPassword, ModeIsClearedWhenTheProgramEnds) {
  TestHost host;
  std::string value;
  host.keys.Text("A");  // then the queue runs dry
  std::optional<int> code;
  // The dry queue reports a test failure of its own; the macro expects it, so that it does not
  // fail this test.
  EXPECT_NONFATAL_FAILURE(
      code = host.RunToEnd([&] {
        (void)EditPassword(value, 8, kColumn, kRow, kPrintable, kEnterEsc, true);
      }),
      "empty key queue");
  EXPECT_EQ(code, 99);
  // The destructor of the scope object in EditPassword clears the mode, although the editor loop
  // never reached an exit key.
  EXPECT_FALSE(PasswordMode());
}

TEST(PromptKey, AcceptsOnlyItsKeysInUpperCase) {
  TestHost host;
  // The row starts full of o in 1Fh, so a cell that PromptKey leaves alone can be told from a
  // cleared one.
  TheScreen().FastFill(80, 'o', 5, 1, 0x1F);
  TheScreen().SetTextAttr(0x1F);
  const std::string prompt = "Continue (Y/N)? ";
  struct Seen {
    std::string text;
    uint8_t attribute;
  };
  std::vector<Seen> seen;
  class Watch : public platform::Keyboard {
   public:
    Watch(TestHost& host, std::vector<Seen>& seen) : host_(host), seen_(seen) {
      platform::SetKeyboard(this);
    }
    ~Watch() override { platform::SetKeyboard(&host_.keys); }
    bool KeyPressed() override { return host_.keys.KeyPressed(); }
    uint8_t ReadKey() override {
      seen_.push_back({host_.Row(5), host_.Attr(5, 10)});
      return host_.keys.ReadKey();
    }

   private:
    TestHost& host_;
    std::vector<Seen>& seen_;
  } watch(host, seen);
  host.keys.Text("xqy");
  EXPECT_EQ(PromptKey(prompt, KeySet{'Y', 'N', kKeyEnter}, 10, 5, true), 'Y');
  // x and q are refused with a bell each; y matches Y and ends the wait, which makes three reads.
  EXPECT_EQ(host.sound.Bells(), 2);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].text, std::string(9, ' ') + prompt + std::string(80 - 9 - prompt.size(), ' '));
  EXPECT_EQ(seen[0].attribute, 0x70);
  EXPECT_EQ(host.Row(5), std::string(80, ' '));
  // The first clearing runs from column 1 after 1Fh has become 0Fh; the last starts at column 10
  // in 07h, so columns 1 to 9 keep 0Fh.
  EXPECT_EQ(host.Attr(5, 1), 0x0F);   // cleared with the black background
  EXPECT_EQ(host.Attr(5, 10), 0x07);  // removed in light grey on black
  EXPECT_EQ(TheScreen().TextAttr(), 0x07);
}

TEST(PromptKey, WithoutClearLineThePromptStays) {
  TestHost host;
  TheScreen().FastFill(80, 'o', 5, 1, 0x1F);
  host.keys.Key(13);
  EXPECT_EQ(PromptKey("Go", KeySet{kKeyEnter}, 3, 5, false), kKeyEnter);
  // The o of Go in column 4 looks like the filling, so column 3 is the one whose character
  // changes.
  EXPECT_EQ(host.Text(5, 1, 6), "ooGooo");
  // Without clear_line the prompt's cells are not redrawn at the end and keep 70h, though the
  // current attribute is set to 07h.
  EXPECT_EQ(host.Attr(5, 3), 0x70);
  EXPECT_EQ(host.sound.Bells(), 0);
}

}  // namespace
}  // namespace support
