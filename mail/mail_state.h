// The mail program's program-wide state: the two file block handles, the
// one message record buffer and the one user record buffer that all its
// functions share, and the menu state the functions work on.
#pragma once

#include <cstdint>
#include <string>

#include "mail/mail_records.h"
#include "platform/files.h"
#include "store/store.h"
#include "support/layout.h"

namespace mail {

struct MailProgramState {
  FileBlock MessageFile;  // DataDirectory + "QX7800"; nil while closed
  FileBlock UserFile;     // DataDirectory + "QX7800U"

  MessageRecord Message;  // the message record buffer (3376 bytes)
  UserRecord User;        // the user record buffer: the user under the bar

  // The mailbox key under the bar, or the key just stored by the user
  // dialog, and its record number in the user file (0 at start).
  PString<30> CurrentMailbox;
  int32_t CurrentRecord = 0;
  int32_t CurrentMailCount = 0;  // key-1 entries of CurrentMailbox
  int32_t OldMailCount = 0;      // key-2 entries of CurrentMailbox
  // The mailbox key whose password was last entered correctly; empty at
  // start, never cleared during the run.
  PString<25> UnlockedMailbox;

  // The print job in progress: the station's spool file while it is open
  // for writing, the bytes gathered for it, and the report's page line
  // count (kNothingPrinted until a heading is written).
  platform::FileHandle PrintSpool = platform::kNoHandle;
  std::string SpoolPending;
  int32_t PageLineCount = kNothingPrinted;
  static constexpr int32_t kNothingPrinted = 100;
};

MailProgramState& TheMailState();
// Everything back to the start of a run (handles nil, buffers zero). Does
// not close file blocks: the store's own reset does that.
void ResetMailState();

}  // namespace mail
