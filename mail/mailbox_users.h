// Mailbox user maintenance: the "[ Mail Box User ]" dialog that adds and
// edits users, deleting a user, and moving a renamed user's mail.
#pragma once

#include <string>
#include <string_view>

#include "support/key_input.h"

namespace mail {

// The whole add (add = true) or edit of the user under the bar, from the
// dialog to the stored record, inside the user file's lock. Add starts from
// a zeroed user record with the site's default address; edit from the
// record in the user record buffer and the old key CurrentMailbox. An edit
// that changes the name or address moves the user's key entry and all the
// user's mail to the new key. When something was stored, CurrentMailbox is
// the stored MailboxKey and CurrentRecord its record number, so the menu
// places its bar there. When another station added the same key meanwhile
// the change is undone and "MAIL BOX NAME ALREADY EXISTS!" is shown; a user
// deleted elsewhere meanwhile is not edited. The screen is as before.
void EditMailboxUser(bool add);

// The dialog over the user record buffer: name (returned in name; in edit
// mode it starts as the user name of old_key), address, login name in
// network use, protection and password, and the confirmation. Returns the
// confirmation key as read (Enter, Y or y mean store), or 0 when there is
// nothing to store: Esc or an empty name in the first field, or a name and
// address that another user already has (shown for 2300 ms).
// In edit mode old_key is the key the user had; in add mode it is empty.
[[nodiscard]] support::KeyCode MailboxUserScreen(bool add, std::string_view old_key,
                                                 std::string& name);

// Deletes the user of CurrentMailbox: its key entry, then its record when
// the record is live. No question is asked; the user's mail stays under
// the old key. The screen is as before.
void DeleteMailboxUser();

// Moves every message of old_key (current mail under key 1, then old mail
// under key 2) to new_key, with the login name and address of the user
// record buffer. Each message keeps its length, text and MailState. Runs
// inside the caller's user file lock and takes the message file's lock.
void TransferMail(std::string_view old_key, std::string_view new_key);

}  // namespace mail
