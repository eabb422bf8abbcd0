// A file handed out in chunks of kReadChunk bytes: straight from its mapping
// when it has one, else read into a buffer.
//
// Hashing reads 16 bytes at any position of a chunk, which can run up to 7
// bytes past the end of a chunk shorter than 24 bytes. Such a chunk comes
// with zero bytes after it, from a copy when it lies in a mapping, so that
// the bytes hashed are ours and the same either way.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "common/platform/binary_file.h"
#include "common/platform/file_mapping.h"

namespace plenvok {

inline constexpr size_t kReadChunk = 4 * 1024 * 1024;

class FileChunks {
 public:
  // A file that is not mapped is read from its current position. With
  // `releaseBehind`, the pages of a mapped file's chunk are given back when
  // the next chunk is asked for: the file is needed only once, in order.
  FileChunks(BinaryFile& file, const FileMapping& mapping, bool releaseBehind = false)
      : file_(file), mapping_(mapping), releaseBehind_(releaseBehind) {
    if (!mapping_.data()) buffer_.reset(new (std::nothrow) uint8_t[kReadChunk + kPad]);
  }

  // False when the file is not mapped and no buffer could be allocated.
  bool ready() const { return mapping_.data() || buffer_; }

  // The next chunk and its length; 0 at the end of the file.
  size_t next(const uint8_t*& chunk) {
    size_t n;
    if (mapping_.data()) {
      if (releaseBehind_ && offset_ > 0) mapping_.release(offset_ - std::min<uint64_t>(offset_, kReadChunk), kReadChunk);
      n = size_t(std::min<uint64_t>(kReadChunk, mapping_.size() - offset_));
      chunk = mapping_.data() + offset_;
      mapping_.mapIn(offset_, n);
      if (n > 0 && n < kShort) {
        std::memset(tail_, 0, sizeof tail_);
        std::memcpy(tail_, chunk, n);
        chunk = tail_;
      }
    } else {
      n = file_.read(buffer_.get(), kReadChunk);
      chunk = buffer_.get();
      if (n < kShort) std::memset(buffer_.get() + n, 0, kPad);
    }
    offset_ += n;
    return n;
  }

 private:
  static constexpr size_t kShort = 24, kPad = 16;
  BinaryFile& file_;
  const FileMapping& mapping_;
  const bool releaseBehind_;
  uint64_t offset_ = 0;
  std::unique_ptr<uint8_t[]> buffer_;
  uint8_t tail_[kShort + kPad];
};

}  // namespace plenvok
