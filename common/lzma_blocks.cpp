#include "lzma_blocks.h"

#include <algorithm>

namespace plenvok {

BlockReader::Status BlockReader::open(ByteStream& in, uint64_t storedSize, uint64_t size, bool blocks) {
  in_ = &in;
  blocks_ = blocks;
  blockLeft_ = 0;
  storedLeft_ = storedSize;
  left_ = size;
  next_ = in.tell();
  if (!blocks) return status_ = storedSize == size ? Status::Ok : Status::Damaged;
  status_ = Status::Ok;
  // The first block now, so that a stream that starts wrong fails at once.
  if (size > 0 && !nextBlock()) return status_;
  if (size == 0 && storedSize != 0) status_ = Status::Damaged;
  return status_;
}

// Opens the next block; its sizes are checked against what is left of the
// stream before anything is allocated for it.
bool BlockReader::nextBlock() {
  uint8_t header[kBlockHeaderSize];
  if (storedLeft_ < kBlockHeaderSize || !in_->seek(next_) || in_->read(header, sizeof header) != sizeof header) {
    status_ = Status::Damaged;
    return false;
  }
  const uint32_t stored = uint32_t(header[0]) | uint32_t(header[1]) << 8 | uint32_t(header[2]) << 16 |
                          uint32_t(header[3]) << 24;
  const uint32_t size = uint32_t(header[4]) | uint32_t(header[5]) << 8 | uint32_t(header[6]) << 16 |
                        uint32_t(header[7]) << 24;
  storedLeft_ -= kBlockHeaderSize;
  if (size == 0 || size > kLargestBlock || size > left_ || stored > storedLeft_) {
    status_ = Status::Damaged;
    return false;
  }
  const int64_t at = next_ + int64_t(kBlockHeaderSize);
  storedLeft_ -= stored;
  left_ -= size;
  next_ = at + int64_t(stored);
  blockLeft_ = size;
  switch (block_.open(*in_, at, stored, size)) {
    case UnpackResult::Ok: return true;
    case UnpackResult::NoMemory: status_ = Status::NoMemory; return false;
    default: status_ = Status::Damaged; return false;
  }
}

size_t BlockReader::readPlain(uint8_t* destination, size_t n) {
  n = size_t(std::min<uint64_t>(n, left_));
  const size_t got = in_->read(destination, n);
  left_ -= got;
  storedLeft_ -= got;
  if (got < n) status_ = Status::Damaged;  // the file ends early
  return got;
}

size_t BlockReader::read(void* destination, size_t n) {
  uint8_t* out = static_cast<uint8_t*>(destination);
  if (status_ != Status::Ok) return 0;
  if (!blocks_) return readPlain(out, n);
  size_t done = 0;
  while (done < n && status_ == Status::Ok) {
    if (blockLeft_ == 0 && (left_ == 0 || !nextBlock())) break;
    // The reader checks that a block ends with its stored bytes when its
    // last byte is read.
    const size_t k = size_t(std::min<uint64_t>(n - done, blockLeft_));
    switch (block_.read(out + done, k)) {
      case UnpackResult::Ok: break;
      case UnpackResult::NoMemory: status_ = Status::NoMemory; return done;
      default: status_ = Status::Damaged; return done;
    }
    done += k;
    blockLeft_ -= k;
  }
  return done;
}

bool BlockReader::skip(uint64_t n) {
  uint8_t scratch[4096];
  while (n > 0) {
    const size_t k = size_t(std::min<uint64_t>(n, sizeof scratch));
    if (read(scratch, k) != k) return false;
    n -= k;
  }
  return true;
}

bool BlockReader::endedExactly() const {
  return status_ == Status::Ok && left_ == 0 && storedLeft_ == 0 && blockLeft_ == 0;
}

}  // namespace plenvok
