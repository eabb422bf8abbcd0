#include "copy_buffer.h"

#include <algorithm>

namespace plenvok {

CopyBuffer::CopyBuffer() : bytes_(new uint8_t[kSize]()) {}

size_t CopyBuffer::readOldest() {
  const Range& oldest = ranges_[0];
  oldest.origin->readAt(oldest.position, bytes_.get(), oldest.length);
  std::copy(ranges_ + 1, ranges_ + count_, ranges_);
  return --count_;
}

const uint8_t* CopyBuffer::read(CopyOrigin& origin, uint64_t position, size_t n) {
  while (count_ > 0) readOldest();
  origin.readAt(position, bytes_.get(), n);
  return bytes_.get();
}

}  // namespace plenvok
