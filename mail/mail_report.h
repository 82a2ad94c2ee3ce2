// What the mail program prints: the report of a mailbox's current mail and
// the text of the message editor, both through the station's print spool.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mail {

// Report pages: a form feed follows the first byte that leaves more lines
// than this on the page.
constexpr int32_t kPageLines = 57;

// Prints every current message of CurrentMailbox (key 1 of the message
// file, exactly that key, in record order): per message a heading block,
// the text and a separator; after the last one a trailer; nothing at all
// for a mailbox without current mail. Row 25 names the mailbox while it
// works and is cleared at the end. Reads take no lock; each store call is
// repeated until files_ok accepts it.
void PrintMailbox();

// Writes the heading block of the message in the message record buffer to
// the spool and adds its 8 lines to the page line count (which starts at 1
// for the first heading).
void PrintReportHeader();

// Prints text (the editor's buffer of capacity bytes) up to its first 26:
// exactly that text, a form feed and CR LF after every 58 line feeds, and
// one more at its end.
void PrintEditorText(const uint8_t* text, size_t capacity);

}  // namespace mail
