// The installer program's operator new and delete. The library's throwing
// new reports a failure with std::bad_alloc, and its nothrow new calls the
// throwing one and catches: either brings the exception machinery into the
// link. Here the plain forms end the program when there is no memory (as a
// std::bad_alloc nobody catches would), and the nothrow forms return null,
// which the decoder answers by doing without (a smaller buffer, no helper
// thread).
#include <cstdlib>
#include <new>

namespace {

void* allocateOrEnd(std::size_t size) {
  void* p = std::malloc(size ? size : 1);
  if (!p) std::abort();
  return p;
}

void* allocateOrNull(std::size_t size) noexcept { return std::malloc(size ? size : 1); }

}  // namespace

void* operator new(std::size_t size) { return allocateOrEnd(size); }
void* operator new[](std::size_t size) { return allocateOrEnd(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull(size); }

void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
