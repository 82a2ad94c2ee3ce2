// The modelled heap and the main thread's remaining stack.
#include "platform/heap.h"

#include <pthread.h>

#include <cassert>

namespace platform {
namespace {

constexpr uint64_t kGranule = 8;

uint64_t Rounded(uint32_t size) {
  return (uint64_t{size} + kGranule - 1) / kGranule * kGranule;
}

}  // namespace

Heap::Heap(uint32_t capacity) : capacity_(capacity) {}

bool Heap::Take(uint32_t size) {
  const uint64_t rounded = Rounded(size);
  if (rounded > FreeBytes()) return false;
  used_ += static_cast<uint32_t>(rounded);
  return true;
}

void Heap::Give(uint32_t size) {
  const uint64_t rounded = Rounded(size);
  assert(rounded <= used_ && "more given back than taken");
  used_ = rounded <= used_ ? used_ - static_cast<uint32_t>(rounded) : 0;
}

uint32_t Heap::FreeBytes() const { return capacity_ - used_; }

// The model does not fragment: the free bytes form one block.
uint32_t Heap::LargestFreeBlock() const { return FreeBytes(); }

void Heap::Reset(uint32_t capacity) {
  capacity_ = capacity;
  used_ = 0;
}

Heap& TheHeap() {
  static Heap heap(QX_HEAP_CAPACITY);
  return heap;
}

size_t RemainingStack() {
  // The lowest usable address of this thread's stack, found once. For the
  // main thread glibc derives it from the stack mapping and RLIMIT_STACK.
  thread_local const uintptr_t stack_limit = [] {
    uintptr_t limit = 0;
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
      void* low = nullptr;
      size_t size = 0;
      size_t guard = 0;
      if (pthread_attr_getstack(&attributes, &low, &size) == 0) {
        pthread_attr_getguardsize(&attributes, &guard);
        limit = reinterpret_cast<uintptr_t>(low) + guard;
      }
      pthread_attr_destroy(&attributes);
    }
    return limit;
  }();
  const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  return here > stack_limit ? here - stack_limit : 0;
}

}  // namespace platform
