// The page buffer pool: index pages of all open file blocks, least recently
// used first out, found in constant time by (file block, key, page).
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "store/files/status_codes.h"
#include "store/pager/index_format.h"

struct PageId {
  uint16_t block = 0;  // the file block's slot in the store
  uint16_t key = 0;    // 1..100
  int32_t page = 0;
  bool operator==(const PageId&) const = default;
};

// Whoever claimed a page writes it back when its buffer is to be reused
// while it is changed: the pager of the page's file block.
class PageOwner {
 public:
  [[nodiscard]] virtual StoreCode WriteBack(const PageId& id, const IndexPage& page) = 0;

 protected:
  ~PageOwner() = default;
};

class PagePool {
 public:
  // A buffer in the heap's accounting (the public limit kPageBufferSize).
  static constexpr uint32_t kBufferSize = 2436;

  // Takes buffers from the modelled heap, one at a time, while the free heap
  // is at least memory_to_leave plus a buffer with its list entry and fewer
  // than max_buffers (0: no maximum) are taken. Returns the number taken.
  int32_t Allocate(int64_t memory_to_leave, int32_t max_buffers);
  void Release();  // gives every buffer back to the heap
  int32_t size() const { return static_cast<int32_t>(buffers_.size()); }
  // Changes whenever a buffer may change its page or content; a page seen
  // in the pool stays where it is while the stamp stays the same.
  uint64_t stamp() const { return stamp_; }

  // The cached page, made most recently used; nullptr on a miss. The most
  // recently used page (a leaf being stepped through) is found at once.
  IndexPage* Find(const PageId& id) {
    if (head_ >= 0 && buffers_[head_].id == id && buffers_[head_].used) {
      return &buffers_[head_].page;
    }
    return FindOthers(id);
  }
  // A buffer for id (the cached one, or the least recently used one, written
  // back first by its owner when changed); *fresh tells that its content is
  // undefined. owner stays with the page until it is dropped.
  [[nodiscard]] StoreCode Claim(const PageId& id, PageOwner* owner, IndexPage** page,
                                bool* fresh) {
    if (IndexPage* cached = Find(id)) {
      *page = cached;
      *fresh = false;
      ++stamp_;  // the caller may change it
      return kStoreOk;
    }
    return ClaimVictim(id, owner, page, fresh);
  }
  void MarkDirty(const PageId& id);
  bool IsDirty(const PageId& id) const;
  void MarkClean(const PageId& id);
  // Forgets pages without writing them.
  void Drop(const PageId& id);
  void DropBlock(uint16_t block);
  void DropKey(uint16_t block, uint16_t key);
  // The changed pages of a file block.
  std::vector<PageId> DirtyPages(uint16_t block) const;

 private:
  struct Buffer {
    PageId id;
    PageOwner* owner = nullptr;
    bool used = false;
    bool dirty = false;
    int32_t prev = -1, next = -1;  // towards most / least recently used
    IndexPage page;
  };
  static uint64_t Hash(const PageId& id) {
    return (uint64_t{id.block} << 48) | (uint64_t{id.key} << 32) | static_cast<uint32_t>(id.page);
  }
  IndexPage* FindOthers(const PageId& id);
  [[nodiscard]] StoreCode ClaimVictim(const PageId& id, PageOwner* owner, IndexPage** page,
                                      bool* fresh);
  void Unlink(int32_t index);
  void PushFront(int32_t index);
  void Forget(int32_t index);

  std::vector<Buffer> buffers_;
  std::unordered_map<uint64_t, int32_t> lookup_;
  int32_t head_ = -1, tail_ = -1;  // most / least recently used
  uint64_t stamp_ = 1;
};
