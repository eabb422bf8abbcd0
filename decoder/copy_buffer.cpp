/*
 * Implements the buffer's deferred reads: read() first replays the logged chunks, then reads the
 * new chunk over them.
 */
#include "copy_buffer.h"

namespace plenvok {

CopyBuffer::CopyBuffer() : bytes_(new uint8_t[kSize]()), log_(new Range[kLogSize]) {}

void CopyBuffer::catchUp() {
  size_t covered = 0;  // the buffer's first bytes, taken by newer ranges already
  for (size_t i = logged_; i-- > 0 && covered < kSize;) {
    const Range& range = log_[i];
    // Every range starts at byte 0, so an older range fills only the bytes beyond the longest
    // newer one.
    if (range.length <= covered) continue;
    range.origin->readAt(range.position + covered, bytes_.get() + covered, range.length - covered);
    covered = range.length;
  }
  logged_ = 0;
}

const uint8_t* CopyBuffer::read(CopyOrigin& origin, uint64_t position, size_t n) {
  catchUp();
  origin.readAt(position, bytes_.get(), n);
  return bytes_.get();
}

}  // namespace plenvok
