// The modelled heap: a fixed capacity from which measured allocations count.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Page buffers, the variable-record buffer, saved screens and the copy
// buffer are counted here, so "free heap" is the same on every machine.
// Sizes are rounded up to 8 bytes.
class Heap {
 public:
  explicit Heap(uint32_t capacity);
  // True when size bytes could be taken; the caller then owns them in the model.
  [[nodiscard]] bool Take(uint32_t size);
  void Give(uint32_t size);
  uint32_t FreeBytes() const;
  uint32_t LargestFreeBlock() const;
  uint32_t capacity() const { return capacity_; }
  void Reset(uint32_t capacity);

 private:
  uint32_t capacity_;
  uint32_t used_ = 0;
};

Heap& TheHeap();  // capacity QX_HEAP_CAPACITY (64 MiB by default)

// Bytes of stack left below the current frame of the main thread.
size_t RemainingStack();

}  // namespace platform
