// The terminal backend: screen memory mirrored with ncursesw, keys decoded
// from the terminal (or from standard input when that is not a terminal).
#pragma once

namespace platform {

// Starts the host's display and keyboard and installs them:
// - standard input and output terminals: ncursesw display and keyboard;
// - otherwise: keys read as bytes from standard input with the same
//   decoding (the end of the input ends the program in order), and a
//   headless display when standard output is not a terminal.
// Also makes the process non-dumpable (first, before any secret is read)
// and installs the signal handlers (after ncurses' own). Safe to call once.
void StartTerminal();

// Leaves the terminal as it was found (no-op when not started). Called by
// EndProgram before the last words are written.
void StopTerminal();

}  // namespace platform
