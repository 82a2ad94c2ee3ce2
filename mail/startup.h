// The mail program's run from the screen check to the normal end, and
// FatalStop, the one-line fatal message.
#pragma once

#include <cstdint>
#include <string_view>

namespace mail {

constexpr std::string_view kProgramVersion = "1.01";

// The main procedure. A terminal narrower than 80 columns, shorter than 25
// rows or not in a text mode gets two bells and one line that explains it,
// and the program ends (exit code 0 from the caller) having changed
// nothing. Otherwise the screen, its text window and attribute and the
// cursor are saved, RunMailProgram runs, and they are put back.
void MailMain();

// The run proper: the rebuild's empty keys switched off, LoadConfiguration,
// the network type from the first character of NetworkTypeText ('0'..'4';
// anything else keeps the block's), ShowTitle, StartStore, both mail file
// blocks opened, the variable-record buffer for the message file (none
// while it is closed; no memory for it ends the program: "Insufficient
// memory for Variable Records."), MainMenu, both file blocks closed, the
// buffer released, ExitStore and the normal cursor shape.
void RunMailProgram();

// Starts the record store for network_type, leaving 80 per cent of the free
// heap free (in network use asking for the minimum page buffers only);
// each failure tries again with 5000 bytes less left free while that is
// above 0. When the store cannot start, the system error window shows its
// error and the program ends with exit code 0.
void StartStore(uint8_t network_type);

// Writes message and a line end at the cursor in the current text window
// and attribute, keeps it as last words, and ends the program with exit
// code 1. Nothing is restored.
[[noreturn]] void FatalStop(std::string_view message);

}  // namespace mail
