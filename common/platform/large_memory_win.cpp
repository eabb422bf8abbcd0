#include <windows.h>

#include "large_memory.h"

namespace plenvok {

// Straight from the system rather than the heap: whole pages, so that the
// arrays start on a cache-line boundary (the block indexes lay their bucket
// records out in lines), zero-filled and backed only as they are touched.
void* allocateLargeMemory(size_t& bytes) {
  return VirtualAlloc(nullptr, bytes ? bytes : 1, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}
void freeLargeMemory(void* data, size_t) { VirtualFree(data, 0, MEM_RELEASE); }

}  // namespace plenvok
