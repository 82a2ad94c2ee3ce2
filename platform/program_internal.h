// Internal controls of the program end, for the terminal backend and the test host.
#pragma once

#include <string>
#include <vector>

namespace platform {

// While on, EndProgram runs the exit handlers and throws ProgramEnded
// instead of restoring the terminal and ending the process (test host only).
void SetEndThrows(bool on);

// Forgets the exit handlers, the last words and the end flag.
void ResetProgramState();

// The last words kept so far, in order.
const std::vector<std::string>& LastWords();

}  // namespace platform
