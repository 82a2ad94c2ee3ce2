// The purge of the message file: removed mail is dropped for good.
#pragma once

namespace mail {

// Under the "PURGING MAIL FILES" banner on a cleared screen: rebuilds the
// message file block from its records (removed messages and freed slots
// dropped, record numbers dense, keys 1 and 2 built again from each
// message's state), then shows "Stand-By....." for 2 seconds and restores
// the screen. The user file is not touched. While another station has the
// message file open the rebuild is refused: the system error window says
// so and the file block is opened again as it was.
void PurgeMailFiles();

}  // namespace mail
