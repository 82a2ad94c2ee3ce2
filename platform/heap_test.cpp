// Tests of the modelled heap and of the stack measure.
#include "platform/heap.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(Heap, TakesInEightByteUnitsAndRefusesWhatDoesNotFit) {
  Heap heap(100);
  EXPECT_TRUE(heap.Take(1));  // counts as 8
  EXPECT_EQ(heap.FreeBytes(), 92u);
  EXPECT_TRUE(heap.Take(16));
  EXPECT_EQ(heap.FreeBytes(), 76u);
  EXPECT_EQ(heap.LargestFreeBlock(), 76u);
  EXPECT_FALSE(heap.Take(73));  // 80 after rounding
  EXPECT_EQ(heap.FreeBytes(), 76u);
  EXPECT_FALSE(heap.Take(UINT32_MAX));  // rounding must not wrap to 0
  EXPECT_TRUE(heap.Take(72));
  EXPECT_EQ(heap.FreeBytes(), 4u);
  heap.Give(72);
  heap.Give(1);
  EXPECT_EQ(heap.FreeBytes(), 84u);
  heap.Reset(4096);
  EXPECT_EQ(heap.FreeBytes(), 4096u);
  EXPECT_EQ(heap.capacity(), 4096u);
  EXPECT_EQ(TheHeap().capacity(), uint32_t{QX_HEAP_CAPACITY});
}

[[gnu::noinline]] size_t StackBelowBigFrame() {
  volatile char frame[32 * 1024];
  frame[0] = 0;
  return RemainingStack() + frame[0];
}

TEST(RemainingStack, ShrinksAsTheStackGrows) {
  size_t here = RemainingStack();
  EXPECT_GT(here, 64u * 1024);
  EXPECT_LT(StackBelowBigFrame(), here - 32 * 1024);
}

}  // namespace
}  // namespace platform
