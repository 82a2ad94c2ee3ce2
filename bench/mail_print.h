// The mail program's print of a mailbox, for the benchmarks: a mail file
// set with one mailbox of many messages, printed to a file as LPT1.
#pragma once

#include <cstdint>
#include <string>

namespace bench {

// Creates the mail program's message file block in directory (ending with
// "/"; whatever it held is removed first) and stores count messages of mailbox 0 in it, texts as the
// benchmark's records have them. Leaves the file block open. False with
// *error.
[[nodiscard]] bool PrepareMailboxToPrint(const std::string& directory, int count,
                                         std::string* error);

// PrintMailbox of mailbox 0 with QX7800_LPT1 naming lpt; the bytes the
// printer received (the file's growth).
[[nodiscard]] int64_t PrintMailboxToFile(const std::string& lpt);

// Closes the message file block.
void ClosePrintedMailbox();

}  // namespace bench
