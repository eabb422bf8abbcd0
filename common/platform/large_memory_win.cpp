#include <cstdlib>

#include "large_memory.h"

namespace plenvok {

void* allocateLargeMemory(size_t& bytes) { return std::calloc(1, bytes); }
void freeLargeMemory(void* data, size_t) { std::free(data); }

}  // namespace plenvok
