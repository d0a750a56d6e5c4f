#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/api/memory.h"

namespace {

bool all_zero(const void* p, long size) {
  const auto* c = static_cast<const unsigned char*>(p);
  for (long i = 0; i < size; i++)
    if (c[i]) return false;
  return true;
}

// A block is zeroed whatever its size, also when the allocator hands back one that was written
// and freed just before (sizes on both sides of the allocator's per-thread cache).
TEST(Memory, BlocksAreZeroedEvenWhenReused) {
  for (long size : {1L, 24L, 1031L, 1032L, 1033L, 4096L, 200000L}) {
    std::vector<void*> dirty;
    for (int i = 0; i < 4; i++) {
      void* p = sysmem_newptr(size);
      ASSERT_NE(p, nullptr) << size;
      std::memset(p, 0xa5, (size_t)size);
      dirty.push_back(p);
    }
    for (void* p : dirty) sysmem_freeptr(p);
    for (int i = 0; i < 4; i++) {
      void* p = sysmem_newptr(size);
      ASSERT_NE(p, nullptr) << size;
      EXPECT_TRUE(all_zero(p, size)) << size;
      sysmem_freeptr(p);
    }
  }
}

TEST(Memory, ZeroAndNegativeSizes) {
  void* p = sysmem_newptr(0);
  EXPECT_NE(p, nullptr);
  sysmem_freeptr(p);
  EXPECT_EQ(sysmem_newptr(-1), nullptr);
  sysmem_freeptr(nullptr);
}

}  // namespace
