// Memory of the host. [main thread] for all.
#pragma once

#include "types.h"

// A block of `size` bytes, zeroed; null when memory runs out.
void* sysmem_newptr(long size);
// Releases a block from sysmem_newptr; null is ignored.
void sysmem_freeptr(void* ptr);
