// The page buffer pool: an LRU list over buffers counted in the modelled heap.
#include "store/pager/page_pool.h"

#include "platform/heap.h"

namespace {

// The list entry that accompanies each buffer in the heap's accounting.
constexpr uint32_t kListEntrySize = 25;
// The 2436-byte buffer rounds up to 2440 and its 25-byte list entry to 32, so one more buffer
// needs 2472 free bytes above memory_to_leave.
constexpr int64_t kRounded = 2440 + 32;  // buffer and entry at 8-byte granularity

}  // namespace

// Buffers from an earlier call must go through Release first: assign below replaces them without
// returning their bytes to the heap.
int32_t PagePool::Allocate(int64_t memory_to_leave, int32_t max_buffers) {
  platform::Heap& heap = platform::TheHeap();
  int32_t taken = 0;
  while ((max_buffers == 0 || taken < max_buffers) &&
         int64_t{heap.FreeBytes()} >= memory_to_leave + kRounded &&
         heap.LargestFreeBlock() >= kBufferSize) {
    if (!heap.Take(kBufferSize)) break;
    // Buffer and entry are taken as a pair or not at all, because Release gives back both for each
    // element of buffers_.
    if (!heap.Take(kListEntrySize)) {
      heap.Give(kBufferSize);
      break;
    }
    ++taken;
  }
  ++stamp_;
  buffers_.assign(taken, Buffer{});
  lookup_.clear();
  head_ = tail_ = -1;
  // Each push goes in front of the last, so with three buffers the list runs 2, 1, 0 and buffer 0
  // is claimed first.
  for (int32_t i = 0; i < taken; ++i) PushFront(i);
  return taken;
}

void PagePool::Release() {
  for (size_t i = 0; i < buffers_.size(); ++i) {
    platform::TheHeap().Give(kBufferSize);
    platform::TheHeap().Give(kListEntrySize);
  }
  ++stamp_;
  buffers_.clear();
  lookup_.clear();
  head_ = tail_ = -1;
}

// A missing neighbour means the buffer is at an end of the list, so head_ or tail_ moves instead.
void PagePool::Unlink(int32_t index) {
  Buffer& b = buffers_[index];
  if (b.prev >= 0) buffers_[b.prev].next = b.next; else head_ = b.next;
  if (b.next >= 0) buffers_[b.next].prev = b.prev; else tail_ = b.prev;
  b.prev = b.next = -1;
}

void PagePool::PushFront(int32_t index) {
  Buffer& b = buffers_[index];
  b.prev = -1;
  b.next = head_;
  if (head_ >= 0) buffers_[head_].prev = index;
  head_ = index;
  if (tail_ < 0) tail_ = index;
}

// The lookup entry must go while b.id still names the page; afterwards the buffer is relinked at
// the tail, where ClaimVictim looks.
void PagePool::Forget(int32_t index) {
  ++stamp_;
  Buffer& b = buffers_[index];
  if (b.used) lookup_.erase(Hash(b.id));
  b.used = false;
  b.dirty = false;
  // A free buffer is the first to be reused.
  Unlink(index);
  if (tail_ >= 0) {
    buffers_[tail_].next = index;
    b.prev = tail_;
    tail_ = index;
  } else {
    head_ = tail_ = index;
  }
}

// Only the list order changes here, not where a page lies, so the stamp stays as it is.
IndexPage* PagePool::FindOthers(const PageId& id) {
  auto it = lookup_.find(Hash(id));
  if (it == lookup_.end()) return nullptr;
  Unlink(it->second);
  PushFront(it->second);
  return &buffers_[it->second].page;
}

// Needs a pool with at least one buffer, since tail_ is -1 in an empty one.
StoreCode PagePool::ClaimVictim(const PageId& id, PageOwner* owner, IndexPage** page,
                                bool* fresh) {
  ++stamp_;
  const int32_t victim = tail_;
  Buffer& b = buffers_[victim];
  if (b.used && b.dirty) {
    // On a failed write the victim keeps its page, dirty mark and lookup entry, so the change is
    // not lost and a later claim tries it again.
    const StoreCode code = b.owner->WriteBack(b.id, b.page);
    if (code != kStoreOk) return code;
  }
  if (b.used) lookup_.erase(Hash(b.id));
  b.id = id;
  b.owner = owner;
  b.used = true;
  b.dirty = false;
  lookup_[Hash(id)] = victim;
  Unlink(victim);
  PushFront(victim);
  *page = &b.page;
  *fresh = true;
  return kStoreOk;
}

void PagePool::MarkDirty(const PageId& id) {
  auto it = lookup_.find(Hash(id));
  if (it != lookup_.end()) buffers_[it->second].dirty = true;
}

void PagePool::MarkClean(const PageId& id) {
  auto it = lookup_.find(Hash(id));
  if (it != lookup_.end()) buffers_[it->second].dirty = false;
}

bool PagePool::IsDirty(const PageId& id) const {
  auto it = lookup_.find(Hash(id));
  return it != lookup_.end() && buffers_[it->second].dirty;
}

void PagePool::Drop(const PageId& id) {
  auto it = lookup_.find(Hash(id));
  if (it != lookup_.end()) Forget(it->second);
}

// The walk goes by buffer index, not along the list, so the relinking in Forget cannot make it
// skip a buffer.
void PagePool::DropBlock(uint16_t block) {
  for (size_t i = 0; i < buffers_.size(); ++i) {
    if (buffers_[i].used && buffers_[i].id.block == block) Forget(static_cast<int32_t>(i));
  }
}

void PagePool::DropKey(uint16_t block, uint16_t key) {
  for (size_t i = 0; i < buffers_.size(); ++i) {
    if (buffers_[i].used && buffers_[i].id.block == block && buffers_[i].id.key == key) {
      Forget(static_cast<int32_t>(i));
    }
  }
}

// The ids are copies in buffer order, so a caller may reorder the list or clear dirty marks while
// going through them.
std::vector<PageId> PagePool::DirtyPages(uint16_t block) const {
  std::vector<PageId> pages;
  for (const Buffer& b : buffers_) {
    if (b.used && b.dirty && b.id.block == block) pages.push_back(b.id);
  }
  return pages;
}
