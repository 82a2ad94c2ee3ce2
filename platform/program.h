// The process: exit handlers, the end flag of SIGTERM / SIGHUP / SIGINT,
// the last words, and keeping its memory to itself.
#pragma once

#include <functional>
#include <string>

namespace platform {

// Runs the exit handlers (last added first), restores the terminal, writes
// the last words kept by AddLastWords, and ends the process with exit_code.
// Under the test host it throws ProgramEnded instead of ending the process.
[[noreturn]] void EndProgram(int exit_code);

struct ProgramEnded {
  int exit_code;
};

void AddExitHandler(std::function<void()> handler);

// Set by the signal handlers and by a key script that ran out; checked by
// the key loop and by Delay().
bool EndRequested();
void RequestEnd();

// Installs handlers for SIGTERM, SIGHUP and SIGINT that only set the end
// flag, and ignores SIGPIPE. Called after the terminal backend started.
void InstallSignalHandlers();

// Makes the process non-dumpable: it leaves no core file and no other
// process of the user may trace it or read its memory, since the programs
// hold passwords in clear. Called by StartTerminal.
void MakeUndumpable();

// Text written at the cursor as the program ends; after the terminal is
// restored it is written again as plain lines so that it stays readable.
void AddLastWords(const std::string& text);

}  // namespace platform
