// Save mode: the journalled unit of change and the repair.
//
// A unit is the set of changes that a crash undoes together. The calls made
// on a file block between LockFileBlock and UnlockFileBlock form one unit; a
// modifying call made without the lock is a unit of its own. Each modifying
// call (AddRecord, DeleteRecord, AddKey, DeleteKey) runs
//   BeginCall -> changes (noted here) -> EndCall
// and a call that fails is undone alone, in memory: the unit's earlier calls
// stay. In save mode the writes of a unit to the data and index files are
// held back until the unit ends (UnlockFileBlock, or the call itself when no
// lock is held):
//   1. the journal: before-images of the index pages the unit changes (each
//      once, its state when the unit began) and header images, written into
//      the dialog file from offset 1; the dialog file is committed;
//   2. the held-back writes, the changed pages and headers; the data and
//      index files are committed, both at once (neither depends on the
//      other);
//   3. the dialog file cut to its lock byte, committed.
// Outside network use those are the only flushes of a unit. A changed page
// that must leave the pool early makes the journal durable first (step 1,
// for what is noted so far); later entries are appended with the header
// images again after them. A crash replays the journal and so undoes the
// whole unit. Outside save mode writes go straight to the files.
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
// restored. The unit's starting image of a header carries the link of the
// first slot the unit took from that free chain; every further slot taken,
// and every data slot whose first 4 bytes a free link overwrote, gets an
// extra image naming that slot and its former 4 bytes. The extra images
// come before the starting image, which is replayed last and so restores
// the header.
//
// What the format cannot undo is never put in a unit: a data slot the unit
// itself freed is not taken again before the unit has been written out
// (EndEarly), and a record rewritten in place is written after the journal.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "store/files/status_codes.h"
#include "store/pager/data_file.h"
#include "store/pager/index_format.h"
#include "store/pager/key_state.h"

struct Pager;

constexpr uint16_t kHeaderImageTag = 1000;
constexpr uint16_t kJournalEndTag = 2000;
constexpr int32_t kNoFreeLink = -2;
constexpr int kHeaderImageSize = 26;

enum class FileKind : uint8_t { kData, kIndex };

class Unit {
 public:
  // LockFileBlock in save mode: the calls that follow form one unit.
  void Lock() { locked_ = true; }
  bool locked() const { return locked_; }
  // UnlockFileBlock (or a close): writes the unit out. On a failure the
  // unit stays locked and pending, so a repeated unlock tries again.
  [[nodiscard]] StoreCode Unlock(Pager& d);
  // Writes out what the unit holds so far; the unit goes on (still locked).
  [[nodiscard]] StoreCode EndEarly(Pager& d);
  // Forgets everything noted (the files are being repaired).
  void Discard();

  // One modifying call inside the unit.
  void BeginCall(Pager& d);
  // Ends the call: on success the change joins the unit (and a unit of its
  // own is written out); on failure the call is undone alone. Gives the
  // call's code, or save_mode_code when the failure came after the files
  // were written and the repair undid it.
  [[nodiscard]] StoreCode EndCall(Pager& d, StoreCode code, StoreCode save_mode_code);
  // True while the unit holds changes not yet in the files.
  bool pending() const { return !headers_.empty() || !held_.empty() || !changed_.empty(); }

  // The header of the data file (key 0) or of key k is about to change.
  // This and the other notes of the unit's own state count in save mode
  // only: outside it a unit is the one call and is never journalled.
  void TouchHeader(const Pager& d, int key);
  // A slot taken from a free chain and the link it held. The index takes at
  // most one page from a chain per call (further pages are appended).
  void NoteTaken(int key, int32_t slot, int32_t link);
  bool TookFromChainInCall(int key) const { return call_taken_.count(key) != 0; }
  // A data slot being freed: its first 4 bytes (original) take a link.
  void NoteFreedSlot(const Pager& d, int32_t slot, int32_t original);
  // True when the unit freed that data slot itself.
  bool FreedSlot(int32_t slot) const { return freed_slots_.count(slot) != 0; }
  // True when the data slot existed in the file when the unit began.
  bool SlotOnDisk(int32_t slot) const { return slot <= disk_records_; }
  void NoteFreedPage(int key, int32_t page) { freed_pages_.insert(PageKey(key, page)); }
  bool FreedPage(int key, int32_t page) const { return freed_pages_.count(PageKey(key, page)) != 0; }

  // Index pages: true when the call already knows the page's state before
  // its change (a before-image, or the call allocated it).
  bool KnowsPage(int key, int32_t page) const;
  // The page's state before the call changes it.
  void NoteBefore(const Pager& d, int key, int32_t page, const IndexPage& image);
  void NoteAllocated(int key, int32_t page);
  void NoteChanged(const Pager& d, int key, int32_t page);
  // The index needs another super page.
  [[nodiscard]] StoreCode GrowIndex(Pager& d);

  // A write to the data or index file: held back in save mode, done at once
  // otherwise.
  [[nodiscard]] StoreCode Write(Pager& d, FileKind file, int64_t offset, const void* bytes,
                                uint32_t count);
  // A 4-byte link held back for offset of the index file.
  std::optional<int32_t> PendingLink(int64_t offset) const;
  // Reads the data file as the unit has changed it.
  [[nodiscard]] StoreCode ReadData(const Pager& d, int64_t offset, void* buffer,
                                   uint32_t count) const;
  bool HoldsData() const { return holds_data_; }

  // A changed page leaves the pool: the journal first, then the page.
  [[nodiscard]] StoreCode WriteBack(Pager& d, int key, int32_t page, const IndexPage& image);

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
    bool journalled = false;
    int32_t link = kNoFreeLink;
  };
  struct Taken {
    int key;
    int32_t slot;
    int32_t link;
    bool journalled = false;
  };
  struct KeyCheckpoint {
    int32_t first_free, number_free;
    TreeHeader tree;
    bool changed;
  };
  static uint64_t PageKey(int key, int32_t page) {
    return (uint64_t(uint32_t(key)) << 32) | uint32_t(page);
  }
  void AppendHeaderImage(const uint8_t* image, int key, int32_t link);
  [[nodiscard]] StoreCode MakeDurable(Pager& d);
  [[nodiscard]] StoreCode ExtendIndex(Pager& d);
  [[nodiscard]] StoreCode WriteOut(Pager& d);
  void UndoCall(Pager& d);
  void ResetCall();
  void Reset(const Pager& d);

  bool locked_ = false;
  bool started_ = false;         // Reset has run for the current unit
  bool files_written_ = false;   // something of the unit reached the files
  bool journal_written_ = false;
  bool journal_unsynced_ = false;  // entries written, the commit still due
  bool holds_data_ = false;
  int64_t journal_end_ = 1;
  std::vector<uint8_t> pending_bytes_;  // entries being appended
  int32_t disk_records_ = 0;     // data slots in the file when the unit began
  int32_t disk_super_pages_ = 0; // super pages the index file has
  std::vector<Before> befores_;
  std::set<uint64_t> before_pages_, allocated_, freed_pages_;
  std::vector<std::pair<int, int32_t>> changed_;
  std::set<uint64_t> changed_set_;
  std::vector<HeldWrite> held_;
  std::map<int, HeaderStart> headers_;  // key 0 = data header
  std::vector<Taken> taken_;
  std::vector<std::pair<int32_t, int32_t>> overwritten_;  // data slot, original
  size_t overwritten_journalled_ = 0;
  std::set<int32_t> freed_slots_;

  // The running call.
  bool call_files_written_ = false;
  size_t call_held_ = 0;
  DataHeader call_header_;
  bool call_header_changed_ = false;
  int32_t call_super_pages_ = 0;
  std::vector<KeyCheckpoint> call_keys_;
  std::map<uint64_t, IndexPage> call_befores_;
  std::set<uint64_t> call_allocated_;
  std::set<int> call_taken_;
};

// Replays the journal of the dialog file (if any), cuts the data and index
// files to the lengths their headers give, empties the journal and reloads
// the pager's headers. 10430 in read-only mode, 10180 when an entry
// cannot be written back. A journal that stops short of its end (bytes that
// form no whole entry: an unknown tag, zeros, a cut entry, a key, page or
// slot the file block lacks) is replayed up to there and the rest
// discarded: such bytes come from a journal write that never completed,
// before which the files were not touched.
[[nodiscard]] StoreCode RepairFileBlock(Pager& d);
