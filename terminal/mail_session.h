// Helpers for driving the mail program in a real terminal: starting it in
// an installation, waiting for text to go, reading rows and the bar, and
// the common steps of adding users.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/processes.h"
#include "terminal/mail_installation.h"
#include "terminal/tmux.h"

namespace terminal_test {

// Polls until condition holds; false after the timeout.
template <typename Condition>
bool WaitUntil(Condition condition, milliseconds timeout = kDefaultTimeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(milliseconds(20));
  }
  return true;
}

// Polls until text is no longer on the pane; false after the timeout.
inline bool WaitUntilGone(TmuxSession& session, const std::string& text,
                          milliseconds timeout = kDefaultTimeout) {
  return WaitUntil([&] { return session.Text().find(text) == std::string::npos; }, timeout);
}

// The text of row (1-based) from column, length cells.
inline std::string RowText(TmuxSession& session, int row, int column, int length) {
  const PaneCells cells = session.Cells();
  std::string text;
  for (int c = column; c < column + length; ++c) text += cells[row - 1][c - 1].glyph;
  return text;
}

// The mailbox list row under the bar: the highlighted row blinks (8Fh).
inline std::string BarRow(TmuxSession& session) {
  const PaneCells cells = session.Cells();
  for (int row = 7; row <= 21; ++row) {
    if (cells[row - 1][47].blink) return RowText(session, row, 47, 27);
  }
  return "<no bar>";
}

// A user name as the list shows it: padded with blanks to 19.
inline std::string Key(const std::string& name) {
  return std::string(name).append(19 - name.size(), ' ');
}

// Starts the mail program of installation in a session of its own.
inline std::unique_ptr<TmuxSession> StartMail(const Installation& installation,
                                              const std::map<std::string, std::string>& env = {}) {
  return std::make_unique<TmuxSession>(
      std::vector<std::string>{"/bin/sh", "-c", installation.Start() + Status()}, env);
}

// Starts the mail program as workstation n of network type 2; when the
// test runs on a network share (scripts/netfs), on a client of its own.
inline std::unique_ptr<TmuxSession> StartStation(const Installation& installation, int station) {
  std::vector<std::string> argv = {"/bin/sh", "-c", installation.Start() + Status()};
  const std::string client = platform::testing::StationClient(station);
  if (!client.empty()) argv.insert(argv.begin(), {"nsenter", "--mount=" + client, "--"});
  return std::make_unique<TmuxSession>(
      argv, std::map<std::string, std::string>{{"WORKSTATION", std::to_string(station)}});
}

// Adds a user through the dialog that is open (name field first).
inline void TypeUser(TmuxSession& session, const std::string& name,
                     const std::string& address = "") {
  session.SendText(name);
  session.SendKeys({"Enter"});
  if (!address.empty()) {
    session.SendKeys({"C-y"});
    session.SendText(address);
  }
  session.SendKeys({"Enter"});
  session.SendText("N");
  ASSERT_TRUE(session.WaitFor("Is Information Correct")) << session.Text();
  session.SendKeys({"Enter"});
}

// From the first start's user dialog to the menu, with JONES as the user.
inline void AddFirstUser(TmuxSession& session) {
  ASSERT_TRUE(session.WaitFor("[ Mail Box User ]")) << session.Text();
  TypeUser(session, "jones");
  ASSERT_TRUE(session.WaitFor("[ MENU OPTIONS ]")) << session.Text();
}

// From the menu: Ins and the choice (0 Add, 1 Edit, 2 Delete).
inline void SelectFunction(TmuxSession& session, int choice) {
  session.SendKeys({"IC"});
  ASSERT_TRUE(session.WaitFor("Select Function")) << session.Text();
  if (choice == 0) session.SendKeys({"Up"});
  if (choice == 2) session.SendKeys({"Down"});
  session.SendKeys({"Enter"});
}

// Adds a user in network use (the login name field stays empty) through
// the dialog that is open (name field first).
inline void TypeNetworkUser(TmuxSession& session, const std::string& name) {
  session.SendText(name);
  session.SendKeys({"Enter", "Enter", "Enter"});  // name, address, login name
  session.SendText("N");
  ASSERT_TRUE(session.WaitFor("Is Information Correct")) << session.Text();
  session.SendKeys({"Enter"});
}

// Adds a user in network use from the menu.
inline void AddNetworkUser(TmuxSession& session, const std::string& name) {
  SelectFunction(session, 0);
  ASSERT_TRUE(session.WaitFor("[ Mail Box User ]")) << session.Text();
  TypeNetworkUser(session, name);
}

// Takes a message for the mailbox under the bar from the menu: the topic,
// the default taken-by, date and time, then the text, saved with F1; returns
// once the editor has gone.
inline void TakeMessageFor(TmuxSession& session, const std::string& mailbox,
                           const std::string& topic, const std::string& text = "") {
  session.SendKeys({"F1"});
  ASSERT_TRUE(session.WaitFor("[ Message Information ]")) << session.Text();
  session.SendText(topic);
  session.SendKeys({"Enter", "Enter"});
  ASSERT_TRUE(session.WaitFor(" Mailbox: " + mailbox)) << session.Text();
  if (!text.empty()) session.SendText(text);
  session.SendKeys({"F1"});
  ASSERT_TRUE(WaitUntilGone(session, " Mailbox: " + mailbox)) << session.Text();
}

// Leaves the menu with Esc; the program ends normally.
inline void Quit(TmuxSession& session) {
  ASSERT_TRUE(WaitUntilGone(session, "[ Mail Box User ]")) << session.Text();
  session.SendKeys({"Escape"});
  EXPECT_TRUE(session.WaitFor("[0]")) << session.Text();
}

}  // namespace terminal_test
