// Taking a message and the message editor around it: the topic and taken-by
// windows, the editor's configuration, legend, status line and error
// window, and the caution before changes are abandoned.
#pragma once

#include <cstdint>
#include <string_view>

#include "kit/memo_editor.h"

namespace mail {

enum class EditResult : uint8_t { kSave, kQuit };

// The text area of the message editor (the frame one cell outside it).
constexpr kit::MemoWindow kEditorWindow = {.left = 6, .top = 6, .right = 75, .bottom = 23};

// Takes a new message for CurrentMailbox: the buffer zeroed and stamped
// (mailbox key, the user's address and login name, today, "hh:mm", state
// 'N', an empty text), topic and taken-by, the text; on Save one record of
// TextLength + 176 bytes and its key-1 entry, added under the message file
// block's lock, then the new-mail notice when the login name is not empty.
// REQUIRES: the user record of CurrentMailbox in the user record buffer.
void TakeMessage();

// "[ Message Information ]" and "[ Operator Information ]": Topic (40) and
// TakenBy (12) of the buffer, typed in upper case. Both fields are always
// visited; each keeps what was typed whichever key ended it.
void EditMessageInformation();

// The editor on MessageText of the buffer until F1 (kSave) or Esc (kQuit,
// after ConfirmAbandonChanges when the text was changed); F3 prints the
// text, F5 edits topic and taken-by, Alt-C shows the calendar. TextLength
// is set from the editor whatever the result; nothing is stored.
// An editor that cannot be created ends the program (exit code 0) with
// "Failed to Initialize Memo.  Status = " and the kit's status number.
[[nodiscard]] EditResult EditMessageText();

// The editor's status procedure: " Line: xxx Column: xxx 100% " on the top
// edge of the frame (row 5, column 48), and character 15 in the frame's
// bottom-left corner once the text was changed.
void ShowEditorStatus(const kit::MemoEditor& editor);

// The editor's error procedure: "E L E C T R O N I C    M A I L    E R R O R"
// with message on rows 1-4, the bell, waiting keys discarded, one key; the
// screen is as before when it returns.
void ShowMailError(std::string_view message);

// The " Caution! " window over the editor, the bell and one key: true for
// Esc (abandon the changes), false for any other key (go on editing).
[[nodiscard]] bool ConfirmAbandonChanges();

}  // namespace mail
