// Memory blocks handed to object classes.
#include <cstdlib>

#include "host/api/memory.h"

void* sysmem_newptr(long size) {
  if (size < 0) return nullptr;
  return std::calloc(1, size ? (size_t)size : 1);
}

void sysmem_freeptr(void* ptr) { std::free(ptr); }
