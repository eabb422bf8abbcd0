#include <cstdint>
#include <cstdlib>

#include "large_memory.h"

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace plenvok {

#ifdef __linux__
namespace {
constexpr size_t kLargePage = size_t(2) << 20;
}

void* allocateLargeMemory(size_t& bytes) {
  if (bytes < kLargePage) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
  }
  // Whole large pages from a large-page boundary: a page that the array
  // only partly covers would come in 4 KiB at a time.
  bytes = (bytes + kLargePage - 1) / kLargePage * kLargePage;
  void* p = mmap(nullptr, bytes + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  char* const raw = static_cast<char*>(p);
  char* const start = raw + (kLargePage - reinterpret_cast<uintptr_t>(raw) % kLargePage) % kLargePage;
  if (start > raw) munmap(raw, size_t(start - raw));
  munmap(start + bytes, size_t(raw + kLargePage - start));
  madvise(start, bytes, MADV_HUGEPAGE);
  return start;
}

void freeLargeMemory(void* data, size_t bytes) { munmap(data, bytes); }
#else
void* allocateLargeMemory(size_t& bytes) { return std::calloc(1, bytes); }
void freeLargeMemory(void* data, size_t) { std::free(data); }
#endif

}  // namespace plenvok
