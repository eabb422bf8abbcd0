// Zero-filled memory for arrays of megabytes (the encoder's block indexes,
// accessed at random, and its read buffers). On Linux it is backed by huge
// pages where the system allows it, which saves most page faults and
// address-translation misses.
#pragma once
#include <cstddef>

namespace plenvok {

// At least `bytes` zeroed bytes, or null when memory is short; `bytes` is
// updated to the size actually reserved, which freeLargeMemory takes back.
// On Linux and Windows the memory starts on a page boundary.
void* allocateLargeMemory(size_t& bytes);
void freeLargeMemory(void* data, size_t bytes);

}  // namespace plenvok
