// InputPool: a windowed reader over one length-prefixed segment of the archive.
//
// Seven pools share the one archive stream and are read in any interleaving:
// each keeps a window of up to N elements in memory, remembers where its own
// segment continues, and seeks there only when its window runs dry. A pool
// whose segment is used up (or that got no memory) is exhausted and answers
// every further request with the all-ones value of its element type; the
// damage then shows in the target checksum.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "common/byte_stream.h"
#include "common/patch_format.h"

namespace plenvok {

// The literal bytes travel masked; unmask a window in place.
inline void unmaskLiterals(uint8_t* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i) bytes[i] ^= kLiteralMask;  // the compiler vectorises this
}

template <typename T, uint64_t N, bool Masked = false>
class InputPool {
 public:
  static constexpr T kAllOnes = std::numeric_limits<T>::max();
  static constexpr uint64_t kCapacity = N;
  static constexpr size_t kSpareBytes = 64;

  InputPool() = default;
  InputPool(const InputPool&) = delete;
  InputPool& operator=(const InputPool&) = delete;

  // Opens the segment at the stream's position (its length prefix) and leaves
  // the stream at the next segment's prefix. A null stream leaves the pool
  // empty: the standard engine's archive has no CopyKinds segment.
  void open(ByteStream* archive) {
    archive_ = archive;
    if (!archive_) return;
    uint8_t prefix[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    archive_->read(prefix, 4);
    length_ = static_cast<int32_t>(uint32_t(prefix[0]) | uint32_t(prefix[1]) << 8 | uint32_t(prefix[2]) << 16 |
                                   uint32_t(prefix[3]) << 24);
    // A negative or oversized length never sizes the window beyond N elements.
    windowCount_ = length_ > 0 ? std::min<uint64_t>(uint64_t(length_) / sizeof(T), N) : 0;
    window_.reset(new (std::nothrow) T[(windowCount_ ? windowCount_ : 1) + kSpare]);
    if (!window_) {
      windowCount_ = 0;
      exhausted_ = true;
      return;
    }
    const uint64_t got = fill(windowCount_);
    // What a short read leaves unread is zero, not whatever the heap held.
    std::memset(window_.get() + got, 0, size_t((windowCount_ ? windowCount_ : 1) + kSpare - got) * sizeof(T));
    consumed_ = int64_t(got * sizeof(T));
    if (consumed_ < length_) {
      savedPosition_ = archive_->tell();
      archive_->seek(savedPosition_ + (length_ - consumed_));
    }
  }

  // The next element, or all ones once the segment is used up.
  T next() {
    if (index_ < windowCount_) [[likely]]
      return window_[index_++];
    return nextFromRefill();
  }

  // Bulk access for literal runs: the elements from the read index on,
  // followed by at least kSpareBytes more that may be read.
  const T* current() const { return window_.get() + index_; }
  uint64_t available() const { return windowCount_ - index_; }
  void advance(uint64_t n) { index_ += n; }
  uint64_t windowCount() const { return windowCount_; }

  // Loads the segment's next window at its saved position; false (and
  // exhausted from then on) once fewer than one whole element is left, or
  // when the archive ends before the segment does.
  bool refill() {
    if (exhausted_ || consumed_ >= length_) {
      exhausted_ = true;
      return false;
    }
    const uint64_t wholeLeft = uint64_t(length_ - consumed_) / sizeof(T);
    if (wholeLeft == 0) {  // only a partial element is left: never read past it
      exhausted_ = true;
      return false;
    }
    archive_->seek(savedPosition_);
    // The window only shrinks once the read succeeded: a failed refill leaves
    // the read index at the end of the old window, never beyond a new one.
    const uint64_t count = std::min(windowCount_, wholeLeft);
    const uint64_t got = fill(count);
    if (got == 0) {  // the archive ends inside the segment: nothing more will come
      exhausted_ = true;
      return false;
    }
    windowCount_ = count;
    consumed_ += int64_t(got * sizeof(T));
    if (consumed_ < length_) savedPosition_ += int64_t(got * sizeof(T));
    index_ = 0;
    return true;
  }

  bool exhausted() const { return exhausted_; }
  int64_t segmentLength() const { return length_; }

 private:
  // Kept out of line so that next() stays small wherever it is used.
  [[gnu::noinline]] T nextFromRefill() { return refill() ? window_[index_++] : kAllOnes; }

  // Reads up to `count` elements into the window; returns the whole elements
  // obtained. Elements are stored little-endian, as in memory on our targets.
  uint64_t fill(uint64_t count) {
    if (count == 0) return 0;
    const size_t got = archive_->read(window_.get(), size_t(count * sizeof(T)));
    if constexpr (Masked) unmaskLiterals(reinterpret_cast<uint8_t*>(window_.get()), got);
    return got / sizeof(T);
  }

  static constexpr uint64_t kSpare = (kSpareBytes + sizeof(T) - 1) / sizeof(T);  // elements past the window

  ByteStream* archive_ = nullptr;
  std::unique_ptr<T[]> window_;
  uint64_t windowCount_ = 0;
  uint64_t index_ = 0;
  int64_t length_ = 0;
  int64_t consumed_ = 0;
  int64_t savedPosition_ = 0;
  bool exhausted_ = false;
};

// The seven streams of an archive, in archive order.
using LiteralPool = InputPool<uint8_t, 0x100000, true>;
using FlagWordPool = InputPool<uint64_t, 0x8000>;
using OffsetPool = InputPool<uint32_t, 0x10000>;
using LengthBytePool = InputPool<uint8_t, 0xA0000>;

}  // namespace plenvok
