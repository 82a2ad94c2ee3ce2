// The index file's pages as the B-tree reaches them: through the page pool,
// with every change noted in the running operation's journal.
#pragma once

#include <cstdint>

#include "store/btree.h"
#include "store/file_block.h"
#include "store/page_pool.h"

// PageAccess for one key of an open file block. REQUIRES for Write,
// Allocate and Free: a modifying call is running (Unit::BeginCall).
class KeyPages : public PageAccess {
 public:
  KeyPages(Descriptor& d, int key_number);
  [[nodiscard]] StoreCode Read(int32_t page, IndexPage* out) override;
  [[nodiscard]] StoreCode View(int32_t page, const IndexPage** out) override;
  [[nodiscard]] StoreCode Write(int32_t page, const IndexPage& in) override;
  [[nodiscard]] StoreCode Allocate(int32_t* page) override;
  [[nodiscard]] StoreCode Free(int32_t page) override;
  TreeHeader& Header() override { return d_.Key(key_number_).tree; }
  uint64_t ViewStamp() const override { return pool_.stamp(); }

 private:
  [[nodiscard]] StoreCode CheckPage(int32_t page) const;
  // Gives the unit the page's state before the call's first change of it.
  [[nodiscard]] StoreCode NoteBefore(int32_t page);
  Descriptor& d_;
  int key_number_;
  PagePool& pool_;
};

// The 26 header bytes of a key at its slot offset in super page 0.
[[nodiscard]] StoreCode WriteKeyHeader(Descriptor& d, int key_number);
// Reads and decodes page n of a key from the file.
[[nodiscard]] StoreCode ReadPageFromFile(Descriptor& d, int key_number, int32_t page,
                                         IndexPage* out);
// Encodes and writes a page (head and entries in use).
[[nodiscard]] StoreCode WritePageToFile(Descriptor& d, int key_number, int32_t page,
                                        const IndexPage& in);
// Outside save mode: writes every changed page and key header, then the
// data header with the in-use byte 0 (only that byte when the header did
// not change), and clears the changed marks.
[[nodiscard]] StoreCode WriteBackChanges(Descriptor& d);
// The pool's write-back: makes the journal durable first when the page
// belongs to a save-mode unit under way.
StoreCode WritePageBack(const PageId& id, const IndexPage& page);
