// The mail program's run from the screen check to the normal end, and
// FatalStop, the one-line fatal message.
#pragma once

#include <string_view>

namespace mail {

constexpr std::string_view kProgramVersion = "1.01";

// The main procedure. A terminal narrower than 80 columns, shorter than 25
// rows or not in a text mode gets two bells and one line that explains it,
// and the program ends (exit code 0 from the caller) having changed
// nothing. Otherwise the screen, its text window and attribute and the
// cursor are saved, RunMailProgram runs, and they are put back.
void MailMain();

// The run proper: LoadConfiguration, the network type from the first
// character of NetworkTypeText ('0'..'4'; anything else keeps the block's),
// ShowTitle, and the normal cursor shape at the end. The record store, the
// mail files and the menu join this run when they exist.
void RunMailProgram();

// Writes message and a line end at the cursor in the current text window
// and attribute, keeps it as last words, and ends the program with exit
// code 1. Nothing is restored.
[[noreturn]] void FatalStop(std::string_view message);

}  // namespace mail
