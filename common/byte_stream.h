// A readable, seekable stream of bytes: a file on disk (platform/binary_file.h)
// or a block of memory (MemoryStream). The archive readers take this interface
// so that tests and fuzzers can feed archives from memory.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace plenvok {

class ByteStream {
 public:
  virtual ~ByteStream() = default;
  // Reads up to n bytes; fewer (possibly 0) at the end of the stream.
  virtual size_t read(void* destination, size_t n) = 0;
  // Moves to an absolute position; false if that is impossible.
  virtual bool seek(int64_t position) = 0;
  virtual int64_t tell() const = 0;
  // The bytes [position, position + n) in place when the stream holds them
  // all in memory, else nullptr (a file read through a buffer).
  virtual const uint8_t* view(int64_t position, uint64_t n) const {
    (void)position;
    (void)n;
    return nullptr;
  }
};

class MemoryStream final : public ByteStream {
 public:
  MemoryStream(const void* data, size_t size) : data_(static_cast<const uint8_t*>(data)), size_(size) {}

  size_t read(void* destination, size_t n) override {
    const size_t left = position_ < size_ ? size_ - position_ : 0;
    n = std::min(n, left);
    if (n) std::memcpy(destination, data_ + position_, n);
    position_ += n;
    return n;
  }
  bool seek(int64_t position) override {
    if (position < 0) return false;
    position_ = static_cast<size_t>(position);
    return true;
  }
  int64_t tell() const override { return static_cast<int64_t>(position_); }
  const uint8_t* view(int64_t position, uint64_t n) const override {
    if (position < 0 || uint64_t(position) > size_ || n > size_ - uint64_t(position)) return nullptr;
    return data_ + position;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
};

}  // namespace plenvok
