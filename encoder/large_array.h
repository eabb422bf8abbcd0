// Zero-filled arrays of megabytes: the block indexes, accessed at random,
// and the buffer a file is read into. On Linux they are backed by huge pages
// where the system allows it, which saves most page faults and
// address-translation misses.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace plenvok {

template <typename T>
class LargeArray {
 public:
  LargeArray() = default;
  ~LargeArray() { reset(); }
  LargeArray(const LargeArray&) = delete;
  LargeArray& operator=(const LargeArray&) = delete;

  // Allocates `n` zeroed elements; false when memory is short.
  bool allocate(size_t n) {
    reset();
    if (n > SIZE_MAX / sizeof(T)) return false;  // a 32-bit build asked for too much
    bytes_ = (n ? n : 1) * sizeof(T);
#ifdef __linux__
    if (bytes_ < kLargePage) {
      void* p = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (p == MAP_FAILED) return false;
      data_ = static_cast<T*>(p);
      return true;
    }
    // Whole large pages from a large-page boundary: a page that the array
    // only partly covers would come in 4 KiB at a time.
    bytes_ = (bytes_ + kLargePage - 1) / kLargePage * kLargePage;
    void* p = mmap(nullptr, bytes_ + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return false;
    char* const raw = static_cast<char*>(p);
    char* const start = raw + (kLargePage - reinterpret_cast<uintptr_t>(raw) % kLargePage) % kLargePage;
    if (start > raw) munmap(raw, size_t(start - raw));
    munmap(start + bytes_, size_t(raw + kLargePage - start));
    madvise(start, bytes_, MADV_HUGEPAGE);
    data_ = reinterpret_cast<T*>(start);
#else
    data_ = static_cast<T*>(std::calloc(1, bytes_));
    if (!data_) return false;
#endif
    return true;
  }

  void reset() {
    if (!data_) return;
#ifdef __linux__
    munmap(data_, bytes_);
#else
    std::free(data_);
#endif
    data_ = nullptr;
  }

  explicit operator bool() const { return data_ != nullptr; }
  T* get() const { return data_; }
  T& operator[](size_t i) const { return data_[i]; }

 private:
  static constexpr size_t kLargePage = size_t(2) << 20;
  T* data_ = nullptr;
  size_t bytes_ = 0;
};

}  // namespace plenvok
