// A file read once from its current position to its end, in chunks of
// kReadChunk bytes, into one buffer that each chunk reuses: for a file read
// in order, cheaper than a mapping, whose every page costs a fault or an
// entry when it is first touched.
//
// Hashing reads 16 bytes at any position of a chunk, which can run up to 7
// bytes past the end of a chunk shorter than 24 bytes. Such a chunk comes
// with zero bytes after it, so that the bytes hashed are ours.
#pragma once
#include <cstdint>
#include <cstring>

#include "common/platform/binary_file.h"
#include "large_array.h"

namespace plenvok {

inline constexpr size_t kReadChunk = 4 * 1024 * 1024;

class FileChunks {
 public:
  explicit FileChunks(BinaryFile& file) : file_(file) { buffer_.allocate(kReadChunk + kPad); }

  // False when no buffer could be allocated.
  bool ready() const { return bool(buffer_); }

  // The next chunk and its length; 0 at the end of the file.
  size_t next(const uint8_t*& chunk) {
    const size_t n = file_.read(buffer_.get(), kReadChunk);
    chunk = buffer_.get();
    if (n < kShort) std::memset(buffer_.get() + n, 0, kPad);
    return n;
  }

 private:
  static constexpr size_t kShort = 24, kPad = 16;
  BinaryFile& file_;
  LargeArray<uint8_t> buffer_;  // in large pages where the system has them: fewer faults
};

}  // namespace plenvok
