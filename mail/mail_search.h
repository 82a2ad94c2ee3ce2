// The data string search: every message of the selected mailbox that holds
// a string, opened in turn in the message editor.
#pragma once

namespace mail {

// Asks for a string (up to 25 characters, upper case) in "[ Data String
// Search ]" and looks through the current mail of CurrentMailbox, then its
// old mail, in key order, for it: letter case ignored, header fields and
// text alike, exactly the bytes of each stored record. Each hit opens in
// the editor; F1 there writes it back (refused, with "Selected record no
// longer exists", when another station removed, moved or re-addressed it
// meanwhile). Esc typed ahead after a hit ends the pass it was typed in.
// Returns before asking when the mailbox has no mail by the menu's counts;
// Esc or an empty string searches nothing.
void SearchMailbox();

// Row 25 cleared (70h) and "Searching..." at column 3 in F0h.
void ShowSearching();

}  // namespace mail
