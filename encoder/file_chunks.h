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
  // The buffer holds a chunk, or the whole rest of a smaller file: a small
  // file costs no more memory (and no more pages to fault in) than it needs.
  explicit FileChunks(BinaryFile& file) : file_(file) {
    const int64_t left = file.size() - file.tell();
    capacity_ = size_t(left >= 0 && uint64_t(left) < kReadChunk ? uint64_t(left) : kReadChunk);
    buffer_.allocate(capacity_ + kPad);
  }

  // False when no buffer could be allocated.
  bool ready() const { return bool(buffer_); }

  // The next chunk and its length; 0 at the end of the file.
  size_t next(const uint8_t*& chunk) {
    // (A file that grew since ends early here: the caller finds its size changed.)
    const size_t n = file_.read(buffer_.get(), capacity_);
    chunk = buffer_.get();
    if (n < kShort) std::memset(buffer_.get() + n, 0, kPad);
    return n;
  }

 private:
  static constexpr size_t kShort = 24, kPad = 16;
  BinaryFile& file_;
  size_t capacity_;
  LargeArray<uint8_t> buffer_;  // in large pages where the system has them: fewer faults
};

}  // namespace plenvok
