// Zero-filled arrays of megabytes: the block indexes, accessed at random,
// and the buffer a file is read into (memory from common/platform).
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/platform/large_memory.h"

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
    data_ = static_cast<T*>(allocateLargeMemory(bytes_));
    return data_ != nullptr;
  }

  void reset() {
    if (!data_) return;
    freeLargeMemory(data_, bytes_);
    data_ = nullptr;
  }

  explicit operator bool() const { return data_ != nullptr; }
  T* get() const { return data_; }
  T& operator[](size_t i) const { return data_[i]; }

 private:
  T* data_ = nullptr;
  size_t bytes_ = 0;
};

}  // namespace plenvok
