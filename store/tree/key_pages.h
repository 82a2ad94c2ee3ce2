// A key's index pages as the B-tree reaches them: on the file block's
// pager, through the page pool, with every change noted in the pager's unit.
#pragma once

#include <cstdint>

#include "store/pager/pager.h"
#include "store/tree/btree.h"

// PageAccess for one key of an open file block. REQUIRES for Write,
// Allocate and Free: a modifying call is running (Unit::BeginCall).
class KeyPages : public PageAccess {
 public:
  KeyPages(Pager& pager, int key_number);
  [[nodiscard]] StoreCode Read(int32_t page, IndexPage* out) override;
  [[nodiscard]] StoreCode View(int32_t page, const IndexPage** out) override;
  [[nodiscard]] StoreCode Write(int32_t page, const IndexPage& in) override;
  [[nodiscard]] StoreCode Allocate(int32_t* page) override;
  [[nodiscard]] StoreCode Free(int32_t page) override;
  TreeHeader& Header() override { return pager_.Key(key_number_).tree; }
  uint64_t ViewStamp() const override { return pool_.stamp(); }

 private:
  [[nodiscard]] StoreCode CheckPage(int32_t page) const;
  // Gives the unit the page's state before the call's first change of it.
  [[nodiscard]] StoreCode NoteBefore(int32_t page);
  Pager& pager_;
  int key_number_;
  PagePool& pool_;
};
