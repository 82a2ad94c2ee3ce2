// The main menu: the scrolling list of mailboxes, the function-key window,
// the mail counts of the mailbox under the bar, and the user functions.
#pragma once

#include <cstdint>
#include <string_view>

#include "kit/record_browser.h"
#include "support/key_input.h"

namespace mail {

// Command codes the menu's keys return from the list. The mail list
// receives the same codes from the same keys.
constexpr uint16_t kCommandTakeMessage = 201;     // F1
constexpr uint16_t kCommandReadCurrent = 202;     // F2
constexpr uint16_t kCommandPrintCurrent = 203;    // F3
constexpr uint16_t kCommandReadOld = 204;         // F4
constexpr uint16_t kCommandSearch = 205;          // F5
constexpr uint16_t kCommandStatistics = 206;      // F6
constexpr uint16_t kCommandMasterPassword = 207;  // F7
constexpr uint16_t kCommandPurge = 208;           // F8
constexpr uint16_t kCommandUsers = 220;           // Ins
constexpr uint16_t kCommandDelete = 221;          // Del
constexpr uint16_t kCommandCalendar = 240;        // Alt-C

struct MenuCommand {
  support::KeyCode key;
  uint16_t command;
};
inline constexpr MenuCommand kMenuCommands[] = {
    {support::kKeyF1, kCommandTakeMessage},  {support::kKeyF2, kCommandReadCurrent},
    {support::kKeyF3, kCommandPrintCurrent}, {support::kKeyF4, kCommandReadOld},
    {support::kKeyF5, kCommandSearch},       {support::kKeyF6, kCommandStatistics},
    {support::kKeyF7, kCommandMasterPassword}, {support::kKeyF8, kCommandPurge},
    {support::kKeyIns, kCommandUsers},       {support::kKeyDel, kCommandDelete},
    {support::kKeyAltC, kCommandCalendar},
};

// What SelectUserFunction returns.
constexpr int kSelectNothing = 0;  // Esc
constexpr int kSelectAdd = 1;
constexpr int kSelectEdit = 2;
constexpr int kSelectDelete = 3;

// Runs the menu until the operator leaves the list with Esc. With no user
// yet it shows ShowNoUsers and the add dialog first, and returns at once
// when the user file is still empty after it. An unexpected error of the
// list shows the "Aborting" banner and ends the menu as Esc does.
// REQUIRES: both mail file blocks open (or left closed by a refused
// rebuild: the first use then reports it through files_ok).
void MainMenu();

// The mailbox list over key 1 of the user file, all users, rows from the
// keys alone, the menu's command keys added, CountMailboxMail as its move
// procedure and the network refresh on. source must outlive the list.
// A list that cannot be created ends the program: "Problem Initializing
// User areas....".
[[nodiscard]] kit::RecordBrowser SetUpMailboxList(kit::BrowserSource& source);

// The window that tells that there are no mailbox users yet, with its
// attention beep. It stays on the screen under the dialog that follows.
void ShowNoUsers();

// The user information window with its "New Mail:" and "Old Mail:" labels.
void ShowUserInfo();

// The function-key lines, bright or dimmed by CurrentMailCount and
// OldMailCount.
void DrawMenuLegend();

// Counts the current (key 1) and old (key 2) mail of exactly mailbox_key,
// keeps the counts as CurrentMailCount and OldMailCount, writes them into
// the user information window and redraws the legend.
void CountMailboxMail(std::string_view mailbox_key);

// The "Select Function" choice, always starting on Edit: Up and Down move
// (wrapping), Enter takes the choice, Esc gives kSelectNothing. The screen
// is as before when it returns.
[[nodiscard]] int SelectUserFunction();

}  // namespace mail
