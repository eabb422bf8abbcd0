// InputPool: a windowed reader over one length-prefixed segment of the archive.
//
// Seven pools share the one archive stream and are read in any interleaving:
// each keeps a window of up to N elements in memory, remembers where its own
// segment continues, and seeks there only when its window runs dry. A pool
// whose segment is used up (or that got no memory) is exhausted and answers
// every further request with the all-ones value of its element type; the
// damage then shows in the target checksum.
//
// When the stream holds the whole segment in memory (a mapped archive, a
// block of memory), the window is a view of it: no copy and no window memory.
// Windows move exactly as they would if read, and as the whole segment is
// there every window would be read in full, so the elements are the same.
// Windows hold the bytes as stored: the literal bytes are still masked.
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

// The literal bytes travel masked: n of them unmasked into `out`.
inline void unmaskLiterals(uint8_t* out, const uint8_t* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i) out[i] = bytes[i] ^ kLiteralMask;  // the compiler vectorises this
}

template <typename T, uint64_t N>
class InputPool {
 public:
  static constexpr T kAllOnes = std::numeric_limits<T>::max();
  static constexpr uint64_t kCapacity = N;
  // Bytes past the window's end that may be read (not used).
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
    const int64_t start = archive_->tell();
    if (length_ > 0) segment_ = archive_->view(start, uint64_t(length_) + kSpareBytes);
    if (segment_) {
      window_ = segment_;
      consumed_ = int64_t(windowCount_ * sizeof(T));
      savedPosition_ = start + consumed_;
      archive_->seek(start + length_);
      return;
    }
    const size_t bytes = size_t((windowCount_ ? windowCount_ : 1) * sizeof(T) + kSpareBytes);
    ownWindow_.reset(new (std::nothrow) uint8_t[bytes]);
    if (!ownWindow_) {
      windowCount_ = 0;
      exhausted_ = true;
      return;
    }
    window_ = ownWindow_.get();
    const uint64_t got = fill(windowCount_);
    // What a short read leaves unread is zero, not whatever the heap held.
    std::memset(ownWindow_.get() + got * sizeof(T), 0, size_t(bytes - got * sizeof(T)));
    consumed_ = int64_t(got * sizeof(T));
    if (consumed_ < length_) {
      savedPosition_ = archive_->tell();
      archive_->seek(savedPosition_ + (length_ - consumed_));
    }
  }

  // The next element, or all ones once the segment is used up.
  T next() {
    if (index_ < windowCount_) [[likely]]
      return element(index_++);
    return nextFromRefill();
  }

  // Bulk access for literal runs: the elements from the read index on,
  // followed by at least kSpareBytes more that may be read.
  const uint8_t* current() const { return window_ + index_ * sizeof(T); }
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
    // The window only shrinks once the read succeeded: a failed refill leaves
    // the read index at the end of the old window, never beyond a new one.
    const uint64_t count = std::min(windowCount_, wholeLeft);
    uint64_t got = count;
    if (segment_) {
      window_ = segment_ + consumed_;
    } else {
      archive_->seek(savedPosition_);
      got = fill(count);
      if (got == 0) {  // the archive ends inside the segment: nothing more will come
        exhausted_ = true;
        return false;
      }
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
  [[gnu::noinline]] T nextFromRefill() { return refill() ? element(index_++) : kAllOnes; }

  // Elements are stored little-endian, as in memory on our targets, and a
  // view of the stream need not be aligned for T.
  T element(uint64_t i) const {
    T value;
    std::memcpy(&value, window_ + i * sizeof(T), sizeof(T));
    return value;
  }

  // Reads up to `count` elements into the own window; returns the whole
  // elements obtained.
  uint64_t fill(uint64_t count) {
    if (count == 0) return 0;
    return archive_->read(ownWindow_.get(), size_t(count * sizeof(T))) / sizeof(T);
  }

  ByteStream* archive_ = nullptr;
  const uint8_t* segment_ = nullptr;  // the whole segment in the stream's memory, or nullptr
  std::unique_ptr<uint8_t[]> ownWindow_;
  const uint8_t* window_ = nullptr;  // the current window: in the segment or the own window
  uint64_t windowCount_ = 0;
  uint64_t index_ = 0;
  int64_t length_ = 0;
  int64_t consumed_ = 0;
  int64_t savedPosition_ = 0;
  bool exhausted_ = false;
};

// The seven streams of an archive, in archive order.
using LiteralPool = InputPool<uint8_t, 0x100000>;  // masked bytes
using FlagWordPool = InputPool<uint64_t, 0x8000>;
using OffsetPool = InputPool<uint32_t, 0x10000>;
using LengthBytePool = InputPool<uint8_t, 0xA0000>;

}  // namespace plenvok
