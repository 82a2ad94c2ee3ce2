// Printing the text that stands in the message editor (F3 in the editor).
#pragma once

#include <cstdint>

namespace mail {

// Prints text[0, length) up to the first character 26 through the
// station's print spool, as it stands in the editor, saved or not.
// length is the editor's text length (the closing 26 included).
void PrintEditorText(const uint8_t* text, uint32_t length);

}  // namespace mail
