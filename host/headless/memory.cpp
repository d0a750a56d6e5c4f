// Memory blocks handed to object classes, zeroed.
#include <cstdlib>
#include <cstring>

#include "host/api/memory.h"

namespace {

// Blocks up to this size come from the allocator's per-thread cache and are zeroed here: the
// allocator's own zeroing call skips that cache, and for a block of a kilobyte or more (a
// see-also entry is one) it first sorts every small freed block back into its bins. Larger
// blocks are left to it, as it can hand out pages that are zero already.
constexpr size_t kCachedBlock = 1032;

}  // namespace

void* sysmem_newptr(long size) {
  if (size < 0) return nullptr;
  const size_t n = size ? (size_t)size : 1;
  if (n > kCachedBlock) return std::calloc(1, n);
  void* p = std::malloc(n);
  if (p) std::memset(p, 0, n);
  return p;
}

void sysmem_freeptr(void* ptr) { std::free(ptr); }
