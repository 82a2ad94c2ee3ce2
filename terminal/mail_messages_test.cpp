// Taking and reading messages in a real terminal: a message of several
// paragraphs, Esc with and without changes, a full buffer and a long paste,
// the mail lists with rewrite, move and remove, a protected mailbox, the
// search, and two workstations on one data directory (mail taken at one
// shows in the other's list; a message moved at one is not removed at the
// other).
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "terminal/mail_installation.h"
#include "terminal/mail_session.h"
#include "terminal/tmux.h"

namespace terminal_test {
namespace {

constexpr size_t kSection = 512;
constexpr size_t kHeader = 176;

struct StoredMessage {
  uint32_t status = 0;
  char state = 0;
  std::string topic;
  std::string text;  // without the closing 26
  size_t length = 0;  // the record's bytes
};

// Every message record of the message file, read after the program ended:
// first sections hold the 176-byte header at their start, 4 zero bytes or
// FFFFFFFF (removed) and the state; the chain of 512-byte sections gives
// the rest (a continuation starts with byte 1).
std::vector<StoredMessage> StoredMessages(const std::string& directory) {
  const std::string data = ReadAll(directory + "QX7800.DAT");
  auto u16 = [&](size_t at) {
    return static_cast<size_t>(static_cast<uint8_t>(data[at]) | static_cast<uint8_t>(data[at + 1]) << 8);
  };
  auto u32 = [&](size_t at) { return static_cast<uint32_t>(u16(at) | u16(at + 2) << 16); };
  std::vector<StoredMessage> messages;
  for (size_t slot = 1; (slot + 1) * kSection <= data.size(); ++slot) {
    const size_t at = slot * kSection;
    const uint32_t status = u32(at);
    const char state = data[at + 4];
    if ((status != 0 && status != 0xFFFFFFFF) || (state != 'N' && state != 'O')) continue;
    std::string bytes = data.substr(at, u16(at + kSection - 6));
    for (size_t link = u32(at + kSection - 4); link != 0 && (link + 1) * kSection <= data.size();
         link = u32(link * kSection + kSection - 4)) {
      bytes += data.substr(link * kSection + 1, u16(link * kSection + kSection - 6));
    }
    StoredMessage message;
    message.status = status;
    message.state = state;
    message.topic = bytes.substr(90, static_cast<uint8_t>(bytes[89]));
    message.length = bytes.size();
    message.text = bytes.substr(kHeader, bytes.find('\x1A', kHeader) - kHeader);
    const size_t text_length =
        static_cast<uint8_t>(bytes[174]) | static_cast<size_t>(static_cast<uint8_t>(bytes[175])) << 8;
    if (text_length + kHeader != bytes.size()) message.length = 0;  // TextLength disagrees
    messages.push_back(message);
  }
  return messages;
}

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// A count line of the menu: the label, two blanks, the count right-aligned
// in five.
std::string CountLine(const char* label, int count) {
  const std::string number = std::to_string(count);
  return label + std::string(7 - number.size(), ' ') + number;
}

class MailMessagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(installation.ok());
    session = StartMail(installation);
    ASSERT_NO_FATAL_FAILURE(AddFirstUser(*session));
  }
  // F1 from the menu: topic and taken-by typed, the editor up.
  void TakeMessage(const std::string& topic, const std::string& taken_by = "ann") {
    session->SendKeys({"F1"});
    ASSERT_TRUE(session->WaitFor("[ Message Information ]")) << session->Text();
    session->SendText(topic);
    session->SendKeys({"Enter"});
    ASSERT_TRUE(session->WaitFor("Taken By:")) << session->Text();
    session->SendText(taken_by);
    session->SendKeys({"Enter"});
    ASSERT_TRUE(session->WaitFor(" Mailbox: JONES")) << session->Text();
  }
  void Save() {
    session->SendKeys({"F1"});
    ASSERT_TRUE(WaitUntilGone(*session, " Mailbox: JONES")) << session->Text();
  }
  void ExpectCounts(int current, int old) {
    EXPECT_TRUE(session->WaitFor(CountLine("New Mail:", current))) << session->Text();
    EXPECT_TRUE(session->WaitFor(CountLine("Old Mail:", old))) << session->Text();
  }
  // Ends the program and reads what it stored.
  std::vector<StoredMessage> QuitAndRead() {
    Quit(*session);
    return StoredMessages(installation.path());
  }

  Installation installation;
  std::unique_ptr<TmuxSession> session;
};

TEST_F(MailMessagesTest, AMessageOfSeveralParagraphsWithF5AndF1) {
  ASSERT_NO_FATAL_FAILURE(TakeMessage("call back"));
  EXPECT_NE(session->Text().find(" Topic: CALL BACK "), std::string::npos);
  EXPECT_NE(session->Text().find("ESC Abort  F1 Save  F3 Print  F5 Edit Topic"), std::string::npos);
  EXPECT_TRUE(session->WaitFor(" Line: 1   Column: 1     0% ")) << session->Text();
  const std::string first =
      "Mr Smith called about the delivery of the new printers for the second floor and asks "
      "for a call back before noon.";
  session->SendText(first);
  session->SendKeys({"Enter"});
  session->SendText("Second");
  session->SendKeys({"Tab"});
  session->SendText("paragraph.");
  session->SendKeys({"Enter", "Enter"});
  session->SendText("xThird");
  // Backspace at the line start joins it onto the empty line above, Del
  // takes the x; an empty line made with Enter goes again with Del at the
  // end of the line above.
  session->SendKeys({"Home", "BSpace", "DC", "Up", "End", "Enter", "Up", "End", "DC"});
  ASSERT_TRUE(session->WaitFor(" Line: 3   Column: 19 ")) << session->Text();
  session->SendKeys({"F5"});
  ASSERT_TRUE(session->WaitFor("[ Message Information ]")) << session->Text();
  session->SendKeys({"C-y"});
  session->SendText("urgent call");
  session->SendKeys({"Enter", "Enter"});
  ASSERT_TRUE(WaitUntilGone(*session, "[ Operator Information ]"));
  ASSERT_NO_FATAL_FAILURE(Save());
  ExpectCounts(1, 0);
  const std::vector<StoredMessage> stored = QuitAndRead();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].topic, "URGENT CALL");
  EXPECT_NE(stored[0].length, 0u) << "TextLength + 176 is the record's length";
  EXPECT_EQ(Words(stored[0].text), Words(first + " Second paragraph. Third"));
  EXPECT_NE(stored[0].text.find("noon.\r\nSecond  paragraph.\r\nThird"), std::string::npos)
      << stored[0].text;
  EXPECT_EQ(stored[0].text.substr(stored[0].text.size() - 5), "Third");
}

TEST_F(MailMessagesTest, EscWithoutAndWithChanges) {
  ASSERT_NO_FATAL_FAILURE(TakeMessage("nothing"));
  session->SendKeys({"Escape"});
  ASSERT_TRUE(WaitUntilGone(*session, " Mailbox: JONES")) << session->Text();
  EXPECT_EQ(session->Text().find("Caution"), std::string::npos);

  ASSERT_NO_FATAL_FAILURE(TakeMessage("changed"));
  session->SendText("some text");
  session->SendKeys({"Escape"});
  ASSERT_TRUE(session->WaitFor("Changes have been made to this message.")) << session->Text();
  session->SendKeys({"Space"});
  ASSERT_TRUE(WaitUntilGone(*session, "Caution!")) << session->Text();
  EXPECT_NE(session->Text().find("some text"), std::string::npos) << "the text is kept";
  session->SendKeys({"Escape"});
  ASSERT_TRUE(session->WaitFor("Caution!")) << session->Text();
  session->SendKeys({"Escape"});
  ASSERT_TRUE(WaitUntilGone(*session, " Mailbox: JONES")) << session->Text();
  ExpectCounts(0, 0);
  EXPECT_TRUE(QuitAndRead().empty());
}

TEST_F(MailMessagesTest, AFullBufferAndALongPaste) {
  // A paste of about 1500 characters: everything arrives.
  std::string pasted;
  for (int i = 0; pasted.size() < 1500; ++i) pasted += "w" + std::to_string(1000 + i) + " ";
  ASSERT_NO_FATAL_FAILURE(TakeMessage("pasted"));
  session->SendText(pasted);
  ASSERT_TRUE(session->WaitFor(Words(pasted).back())) << session->Text();
  ASSERT_NO_FATAL_FAILURE(Save());

  // Typing on past 3200 bytes: the error window, and what fits is kept.
  std::string typed;
  for (int i = 0; typed.size() < 3400; ++i) typed += "t" + std::to_string(1000 + i) + " ";
  ASSERT_NO_FATAL_FAILURE(TakeMessage("full"));
  session->SendText(typed);
  ASSERT_TRUE(session->WaitFor("Edit buffer is full")) << session->Text();
  EXPECT_NE(session->Text().find("E L E C T R O N I C    M A I L    E R R O R"), std::string::npos);
  ASSERT_TRUE(session->WaitFor("Press Any Key")) << session->Text();
  session->SendKeys({"Space"});
  ASSERT_TRUE(WaitUntilGone(*session, "Edit buffer is full")) << session->Text();
  EXPECT_TRUE(session->WaitFor("100% ")) << session->Text();
  ASSERT_NO_FATAL_FAILURE(Save());
  ExpectCounts(2, 0);

  const std::vector<StoredMessage> stored = QuitAndRead();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(Words(stored[0].text), Words(pasted)) << "nothing of the paste lost";
  EXPECT_GE(stored[1].length, 3375u) << "the buffer filled (a wrap needs two bytes)";
  const std::vector<std::string> kept = Words(stored[1].text);
  const std::vector<std::string> all = Words(typed);
  ASSERT_GT(kept.size(), 500u);
  // The kept words are the typed ones (the last one may be cut short).
  for (size_t i = 0; i + 1 < kept.size(); ++i) ASSERT_EQ(kept[i], all[i]) << i;
  EXPECT_EQ(all[kept.size() - 1].substr(0, kept.back().size()), kept.back());
}

TEST_F(MailMessagesTest, TheMailListsRewriteMoveAndRemove) {
  ASSERT_NO_FATAL_FAILURE(TakeMessage("first"));
  session->SendText("one");
  ASSERT_NO_FATAL_FAILURE(Save());
  ASSERT_NO_FATAL_FAILURE(TakeMessage("second"));
  session->SendText("two");
  ASSERT_NO_FATAL_FAILURE(Save());
  ExpectCounts(2, 0);

  session->SendKeys({"F2"});
  ASSERT_TRUE(session->WaitFor(" Current Messages for JONES")) << session->Text();
  EXPECT_NE(session->Text().find("Message Date / Time         Topic / Subject"), std::string::npos);
  EXPECT_NE(session->Text().find("RETURN Select  DELETE Remove Mail  F1 Add New Mail"), std::string::npos);
  // Row text: date, 12-hour time, topic in their columns.
  const std::string row = RowText(*session, 8, 6, 64);
  EXPECT_EQ(row.substr(0, 3), "   ");
  EXPECT_EQ(row[5], '/');
  EXPECT_EQ(row[8], '/');
  EXPECT_EQ(row.substr(11, 2), "  ");
  EXPECT_EQ(row[15], ':');
  EXPECT_TRUE(row.substr(19, 2) == "am" || row.substr(19, 2) == "pm") << row;
  EXPECT_EQ(row.substr(21, 8), "   FIRST");

  // Enter opens the first; F1 there rewrites it.
  session->SendKeys({"Enter"});
  ASSERT_TRUE(session->WaitFor(" Topic: FIRST ")) << session->Text();
  session->SendKeys({"End"});
  session->SendText(" more");
  session->SendKeys({"F1"});
  ASSERT_TRUE(WaitUntilGone(*session, " Topic: FIRST ")) << session->Text();
  // Del, Y, Y moves it to old mail; Del, Y, N removes the second: the
  // list closes with its last message.
  session->SendKeys({"DC"});
  ASSERT_TRUE(session->WaitFor("Are You Sure  [Y/N] (Y) ?")) << session->Text();
  session->SendText("y");
  ASSERT_TRUE(session->WaitFor("Move to History? [Y/N] (Y)")) << session->Text();
  session->SendText("y");
  ASSERT_TRUE(WaitUntilGone(*session, "Move to History?")) << session->Text();
  session->SendKeys({"DC"});
  ASSERT_TRUE(session->WaitFor("Are You Sure")) << session->Text();
  session->SendText("y");
  ASSERT_TRUE(session->WaitFor("Move to History?")) << session->Text();
  session->SendText("n");
  ASSERT_TRUE(WaitUntilGone(*session, " Current Messages for ")) << session->Text();
  ExpectCounts(0, 1);

  // F4: the old mail.
  session->SendKeys({"F4"});
  ASSERT_TRUE(session->WaitFor(" Old Messages for JONES")) << session->Text();
  EXPECT_EQ(RowText(*session, 8, 30, 5), "FIRST");
  session->SendKeys({"Escape"});
  ASSERT_TRUE(WaitUntilGone(*session, " Old Messages for ")) << session->Text();

  const std::vector<StoredMessage> stored = QuitAndRead();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].state, 'O');
  EXPECT_EQ(stored[0].status, 0u);
  EXPECT_EQ(stored[0].text, "one more");
  EXPECT_EQ(stored[0].length, 176u + 9);
  EXPECT_EQ(stored[1].status, 0xFFFFFFFFu);
  EXPECT_EQ(stored[1].text, "two");
  EXPECT_EQ(stored[1].length, 176u + 4);
}

TEST_F(MailMessagesTest, AProtectedMailboxAsksItsPasswordAndTheSearchOpensItsHits) {
  // A second user with a mailbox password.
  SelectFunction(*session, 0);
  ASSERT_TRUE(session->WaitFor("[ Mail Box User ]")) << session->Text();
  session->SendText("smith");
  session->SendKeys({"Enter", "Enter"});
  session->SendText("Ysecret");
  session->SendKeys({"Enter"});
  ASSERT_TRUE(session->WaitFor("Is Information Correct")) << session->Text();
  session->SendKeys({"Enter"});
  ASSERT_TRUE(session->WaitFor(" " + Key("SMITH") + "420000 ")) << session->Text();
  ASSERT_EQ(BarRow(*session), " " + Key("SMITH") + "420000 ");
  // F1 asks no password.
  ASSERT_NO_FATAL_FAILURE(TakeMessageFor(*session, "SMITH", "lunch", "Meet at the Cafe"));
  ASSERT_NO_FATAL_FAILURE(TakeMessageFor(*session, "SMITH", "other", "cafe again"));
  ExpectCounts(2, 0);

  // F2 asks the password; a wrong one shows nothing.
  session->SendKeys({"F2"});
  ASSERT_TRUE(session->WaitFor("[ Mail Box Password ]")) << session->Text();
  session->SendText("wrong");
  session->SendKeys({"Enter"});
  ASSERT_TRUE(session->WaitFor("INVALID PASSWORD")) << session->Text();
  ASSERT_TRUE(WaitUntilGone(*session, "[ Mail Box Password ]")) << session->Text();
  EXPECT_EQ(session->Text().find("Current Messages"), std::string::npos);
  // F5 asks it too; then "CAFE" opens both messages in turn (case
  // ignored).
  session->SendKeys({"F5"});
  ASSERT_TRUE(session->WaitFor("[ Mail Box Password ]")) << session->Text();
  session->SendText("secret");
  session->SendKeys({"Enter"});
  ASSERT_TRUE(session->WaitFor("Enter String to Find:")) << session->Text();
  session->SendText("cafe");
  session->SendKeys({"Enter"});
  ASSERT_TRUE(session->WaitFor(" Topic: LUNCH ")) << session->Text();
  session->SendKeys({"Escape"});
  ASSERT_TRUE(session->WaitFor(" Topic: OTHER ")) << session->Text();
  session->SendKeys({"Escape"});
  ASSERT_TRUE(WaitUntilGone(*session, " Topic: OTHER ")) << session->Text();
  ASSERT_TRUE(WaitUntilGone(*session, "Enter String to Find:")) << session->Text();
  // An Esc typed ahead after the first hit ends the pass.
  session->SendKeys({"F5"});
  ASSERT_TRUE(session->WaitFor("Enter String to Find:")) << session->Text();
  session->SendText("cafe");
  session->SendKeys({"Enter"});
  ASSERT_TRUE(session->WaitFor(" Topic: LUNCH ")) << session->Text();
  session->SendKeys({"Escape", "Escape"});  // the editor, then typed ahead
  ASSERT_TRUE(WaitUntilGone(*session, " Topic: LUNCH ")) << session->Text();
  ASSERT_TRUE(WaitUntilGone(*session, "Enter String to Find:")) << session->Text();
  EXPECT_EQ(session->Text().find(" Topic: OTHER "), std::string::npos);
  ASSERT_TRUE(session->WaitFor("[ MENU OPTIONS ]")) << session->Text();
  Quit(*session);
}

TEST(MailStationsTerminalTest, MailTakenAtOneStationShowsInTheOthersOpenList) {
  Installation installation("2");
  ASSERT_TRUE(installation.ok());
  auto first = StartStation(installation, 1);
  ASSERT_TRUE(first->WaitFor("[ Mail Box User ]")) << first->Text();
  ASSERT_NO_FATAL_FAILURE(TypeNetworkUser(*first, "jones"));
  ASSERT_TRUE(first->WaitFor(Key("JONES") + "420000")) << first->Text();
  first->SendKeys({"F1"});
  ASSERT_TRUE(first->WaitFor("[ Message Information ]")) << first->Text();
  first->SendText("first one");
  first->SendKeys({"Enter", "Enter", "F1"});
  ASSERT_TRUE(first->WaitFor(CountLine("New Mail:", 1))) << first->Text();
  first->SendKeys({"F2"});
  ASSERT_TRUE(first->WaitFor(" Current Messages for JONES")) << first->Text();

  auto second = StartStation(installation, 2);
  ASSERT_TRUE(second->WaitFor(Key("JONES") + "420000")) << second->Text();
  second->SendKeys({"F1"});
  ASSERT_TRUE(second->WaitFor("[ Message Information ]")) << second->Text();
  second->SendText("from station two");
  second->SendKeys({"Enter", "Enter"});
  ASSERT_TRUE(second->WaitFor(" Mailbox: JONES")) << second->Text();
  second->SendText("hello");
  second->SendKeys({"F1"});
  ASSERT_TRUE(second->WaitFor(CountLine("New Mail:", 2))) << second->Text();
  // The first station's open list shows it at its next poll (about 4.9 s).
  EXPECT_TRUE(first->WaitFor("FROM STATION TWO", milliseconds(15000))) << first->Text();
  first->SendKeys({"Escape"});
  ASSERT_TRUE(WaitUntilGone(*first, " Current Messages for ")) << first->Text();
  Quit(*second);
  Quit(*first);
}

// Station 1 has read a message for Del when station 2 moves it to the old
// mail: station 1's removal is refused and the message stays where station
// 2 put it.
TEST(MailStationsTerminalTest, AMessageMovedAtTheOtherStationIsNotRemovedHere) {
  Installation installation("2");
  ASSERT_TRUE(installation.ok());
  auto first = StartStation(installation, 1);
  ASSERT_TRUE(first->WaitFor("[ Mail Box User ]")) << first->Text();
  ASSERT_NO_FATAL_FAILURE(TypeNetworkUser(*first, "jones"));
  ASSERT_TRUE(first->WaitFor(Key("JONES") + "420000")) << first->Text();
  for (const char* topic : {"contested", "other"}) {
    ASSERT_NO_FATAL_FAILURE(TakeMessageFor(*first, "JONES", topic));
  }
  auto second = StartStation(installation, 2);
  ASSERT_TRUE(second->WaitFor(Key("JONES") + "420000")) << second->Text();
  for (TmuxSession* station : {first.get(), second.get()}) {
    station->SendKeys({"F2"});
    ASSERT_TRUE(station->WaitFor("CONTESTED")) << station->Text();
  }
  // Station 1 reads it for Del and asks; meanwhile station 2 moves it.
  first->SendKeys({"DC"});
  ASSERT_TRUE(first->WaitFor("Are You Sure")) << first->Text();
  second->SendKeys({"DC"});
  ASSERT_TRUE(second->WaitFor("Are You Sure")) << second->Text();
  second->SendText("yy");
  ASSERT_TRUE(WaitUntilGone(*second, "CONTESTED")) << second->Text();
  // Station 1 answers remove: refused.
  first->SendText("yn");
  EXPECT_TRUE(first->WaitFor("Selected record no longer exists")) << first->Text();
  EXPECT_TRUE(WaitUntilGone(*first, "CONTESTED")) << first->Text();
  for (TmuxSession* station : {first.get(), second.get()}) {
    station->SendKeys({"Escape"});
    ASSERT_TRUE(WaitUntilGone(*station, " Current Messages for ")) << station->Text();
  }
  Quit(*second);
  Quit(*first);
  const std::vector<StoredMessage> stored = StoredMessages(installation.path());
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].topic, "CONTESTED");
  EXPECT_EQ(stored[0].state, 'O') << "moved by station 2";
  EXPECT_EQ(stored[0].status, 0u) << "not removed by station 1";
}

}  // namespace
}  // namespace terminal_test
