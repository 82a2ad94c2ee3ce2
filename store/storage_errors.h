// The mail program's check after every store call and the system error
// window that shows a store failure.
#pragma once

#include <string_view>

#include "store/store.h"

// Sorts the current StoreError by ErrorClass: none or a normal outcome
// (class 0, 1) gives true, go on; a temporary one (class 2: drive not ready,
// lock held elsewhere) waits 100 ms and gives false; a failure (class 3, 4)
// shows ShowSystemError with the file block's name and gives false. The
// caller repeats the store call while it gives false. The status is left
// as it was. When the program was asked to end during the wait, it ends.
[[nodiscard]] bool files_ok(FileBlock handle);

// The system error window for the current status and file_name (cut to 35
// characters; no "Files [" line when it is not greater than " "). Waits for
// a key: Esc ends the program through AbortProgram, any other key restores
// the screen and returns.
void ShowSystemError(std::string_view file_name);
