// The master password of the installation and the mailbox passwords of
// protected mailboxes: the checks the menu makes before guarded functions,
// and the master password assignment.
#pragma once

#include <cstdint>

#include "mail/mail_records.h"

namespace mail {

// The check dialog's field holds every master password that can be stored
// (15 characters); its frame is widened to columns 32-53 to hold it.
constexpr uint8_t kMasterPasswordLength = 15;

// Reads the configuration file afresh (a missing file ends the program);
// with no master password set grants at once, else asks for it in the
// "ENTER PASSWORD" window and compares exactly. Sounds the right or wrong
// signal. The screen is as before when it returns.
[[nodiscard]] bool CheckMasterPassword();

// "[ Master Password Assignment ]": the new password, then its retype; when
// both end with Enter and agree, MasterPassword := new and the
// configuration file is saved (empty twice removes the master password).
// Esc or a mismatch changes nothing.
void AssignMasterPassword();

// Re-reads the user record of CurrentMailbox into the user record buffer
// (the one in memory decides when the user is gone). A protected mailbox
// other than UnlockedMailbox asks for its password: right sets
// UnlockedMailbox, wrong rings the bell, shows "INVALID PASSWORD" for
// 2300 ms and denies.
[[nodiscard]] bool CheckMailboxPassword();

}  // namespace mail
