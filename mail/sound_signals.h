// The short tones by which the mail program marks its events.
#pragma once

namespace mail {

// 5000 Hz for 40 ms: a window asks for attention.
void AttentionBeep();
// Three rising tones of 55 ms without pause (2800, 3300, 3800 Hz).
void MasterPasswordRightSound();
// The terminal bell once (the terminal plays no tones), then three times
// 40 Hz for 90 ms followed by 90 ms of silence.
void MasterPasswordWrongSound();
// The terminal bell once, then 800 Hz for 200 ms, 70 ms of silence and
// 100 Hz for 200 ms: the printer did not take a character.
void PrinterErrorSound();

}  // namespace mail
