// F3 in the message editor: the print spool is not part of this program yet,
// so the command prints nothing and editing goes on.
#include "mail/editor_printing.h"

namespace mail {

void PrintEditorText(const uint8_t*, uint32_t) {}

}  // namespace mail
