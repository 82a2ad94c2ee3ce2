// Rebuilding a damaged file block from its data file: the data file is set
// aside as a save file, a new file block is created, every record in use is
// copied into it and every index is built again through a key builder.
//
// Files of a rebuild of a file block named "D", "D;I" or "D;I;V" (V is D
// without a third part, I is D without a second):
//   D.DAT  the data file: renamed to V.SAV at the start, then created anew
//   V.SAV  the save file, read slot by slot; deleted once every record is
//          copied. A V.SAV found at the start (left by an interrupted
//          rebuild) is the source and the data file is not renamed again.
//   I.IDX  the new index file
//   D.MSG  the message file: created (replacing an older one) at the first
//          rejected record; lines end with CR LF:
//            duplicate:   "Key <key>", "with Number <key number> duplicate!",
//                         "Dump follows", the record's bytes, an empty line end
//            unreadable:  "Data not readable", "Dump follows", the first
//                         section's bytes, an empty line end
//
// The new data file's in-use byte is 1 from its creation until the whole
// rebuild has succeeded, so an interrupted or failed rebuild leaves a file
// block that OpenFileBlock refuses with 10010 (which leads to the rebuild
// again, from the save file while one exists).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "store/rebuild_settings.h"
#include "store/store.h"

// The key of one index for a record (cut to 30 characters); an empty key
// means no entry in that index. record points at the record's bytes: the
// record length for fixed records, the record's whole length for variable
// ones.
using KeyBuilder = std::function<std::string(const void* record, int16_t key_number)>;


// Rebuilds a file block of fixed records of record_length bytes.
// REQUIRES: the file block is closed (else the in-use lock refuses it).
// Reports through the status pair and leaves no file block open:
// 10412 for a record length of 65536 or more; 10020 / 10050 / 10055 as
// CreateFileBlock; 10410 when there is neither a data file nor a save file;
// 10411 without memory for the work buffers; 10460 when the progress
// procedure aborted; 9500 + the error number when the message file cannot
// be written; else the code of the failing store or file operation.
void RebuildFileBlock(const std::string& name, int32_t record_length, int16_t keys,
                      const KeyDescriptions& descriptions, const KeyBuilder& key_builder);

// Rebuilds a file block of variable-length records with sections of
// section_length bytes (at most 65520, else 10412). Makes sure the shared
// section buffer holds at least section_length bytes (10411), and keeps it
// allocated afterwards. Records whose chain cannot be read whole are left
// out and written to the message file. Codes as RebuildFileBlock.
void RebuildVariableFileBlock(const std::string& name, int32_t section_length, int16_t keys,
                              const KeyDescriptions& descriptions,
                              const KeyBuilder& key_builder);
