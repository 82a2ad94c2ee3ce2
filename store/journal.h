// Save mode: the journal of one modifying operation and the repair.
//
// A modifying operation (AddRecord, DeleteRecord, AddKey, DeleteKey) runs
//   Begin -> changes (noted here) -> Commit, or Abort on a failure.
// In save mode its writes to the data and index files are held back until
// the journal is durable:
//   1. before-images of the index pages it changes and header images into
//      the dialog file from offset 1, then commit the dialog file;
//   2. the held-back writes, the changed pages and headers, then commit the
//      data / index file;
//   3. the dialog file cut to its lock byte, committed.
// A failure once step 2 began (or a page was written early to free a pool
// buffer) replays the journal at once. Outside save mode writes go straight
// to the files and a failure is undone in memory only.
//
// Journal entries (16-bit tag first):
//   1..62  page image: key number (2), 2 bytes unused, c entries of K + 9
//          bytes as on disk, page number (4), child 0 (4)
//   1000   header image: key number (2, 0 = data file), 26-byte header
//          (the data header's 21 bytes and 5 unused), free link (4)
//   2000   end of journal
// The replay ends at the end tag, at the end of the file, or at the first
// bytes that form no whole entry (see RepairFileBlock).
// A header image's free link (-2: none) is written back into the first 4
// bytes of the slot its first-free field names before the header is
// restored. Besides the one slot taken from a free chain, this store uses it
// to give back the 4 bytes that a freed data slot's link overwrote: an image
// naming that slot comes first, the operation's starting image last.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "store/data_file.h"
#include "store/index_format.h"
#include "store/status_codes.h"

struct Descriptor;

constexpr uint16_t kHeaderImageTag = 1000;
constexpr uint16_t kJournalEndTag = 2000;
constexpr int32_t kNoFreeLink = -2;
constexpr int kHeaderImageSize = 26;

enum class FileKind : uint8_t { kData, kIndex };

class Operation {
 public:
  void Begin(Descriptor& d);
  bool active() const { return active_; }

  // The header of the data file (key 0) or of key k is about to change.
  void TouchHeader(const Descriptor& d, int key);
  // The first slot taken from a free chain during the operation, and the
  // link it held. At most one per chain (the index takes further pages by
  // appending).
  void NoteTaken(int key, int32_t link);
  bool TookFromChain(int key) const { return taken_.count(key) != 0; }
  // A data slot whose first 4 bytes (original) a free link overwrites.
  void NoteSlotOverwrite(int32_t slot, int32_t original);

  // Index pages: a page's state before its first change, and the pages
  // that the operation allocated (they have no before-image).
  bool HasBefore(int key, int32_t page) const;
  void NoteBefore(int key, int32_t page, const IndexPage& image);
  void NoteAllocated(int key, int32_t page);
  bool Allocated(int key, int32_t page) const;
  void NoteChanged(int key, int32_t page);

  // A write to the data or index file: held back in save mode, done at once
  // otherwise.
  [[nodiscard]] StoreCode Write(Descriptor& d, FileKind file, int64_t offset, const void* bytes,
                                uint32_t count);
  // A 4-byte link held back for offset of the index file, which is then
  // no longer written (the page is being reused).
  std::optional<int32_t> TakePendingLink(int64_t offset);
  // Something reached the data or index file (a failure must replay).
  void NoteFilesWritten() { files_written_ = true; }

  // Writes the journal entries not yet written and commits the dialog file.
  [[nodiscard]] StoreCode MakeDurable(Descriptor& d);
  [[nodiscard]] StoreCode Commit(Descriptor& d);
  // Undoes a failed operation: in save mode from the journal when files
  // were written (giving save_mode_code when the repair succeeds, else the
  // repair's code), in memory otherwise (giving code).
  [[nodiscard]] StoreCode Abort(Descriptor& d, StoreCode code, StoreCode save_mode_code);

 private:
  struct Before {
    int key;
    int32_t page;
    IndexPage image;
    bool journalled = false;
  };
  struct HeldWrite {
    FileKind file;
    int64_t offset;
    std::vector<uint8_t> bytes;
  };
  struct HeaderStart {
    uint8_t image[kHeaderImageSize];
  };
  void AppendHeaderImage(const uint8_t* image, int key, int32_t link);
  void UndoInMemory(Descriptor& d);
  void End();

  bool active_ = false;
  bool files_written_ = false;
  bool journal_written_ = false;
  int64_t journal_end_ = 1;
  std::vector<uint8_t> pending_;  // entries not yet in the dialog file
  std::vector<Before> befores_;
  std::vector<std::pair<int, int32_t>> allocated_;
  std::vector<std::pair<int, int32_t>> changed_;
  std::vector<HeldWrite> held_;
  std::map<int, HeaderStart> headers_;  // key 0 = data header
  std::map<int, int32_t> taken_;        // key -> link of the slot taken
  std::vector<std::pair<int32_t, int32_t>> overwritten_;  // data slot, original
};

// Replays the journal of the dialog file (if any), cuts the data and index
// files to the lengths their headers give, empties the journal and reloads
// the descriptor's headers. 10430 in read-only mode, 10180 when an entry
// cannot be written back. A journal that stops short of its end (bytes that
// form no whole entry: an unknown tag, zeros, a cut entry, a key, page or
// slot the file block lacks) is replayed up to there and the rest
// discarded: such bytes come from a journal write that never completed,
// before which the files were not touched.
[[nodiscard]] StoreCode RepairFileBlock(Descriptor& d);
