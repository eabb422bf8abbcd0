// Command encoding of the archive: copy length codes and the packing of
// one-bit-per-command streams (CommandFlags, CopyKinds) into 64-bit words.
#pragma once
#include <cstdint>

#include "patch_format.h"

namespace plenvok {

// Copy length M = 16 Q + R. Q goes into LengthHigh/LengthLow when it is at
// most 0xFFF0; a larger Q is written as the escape pair 0xFF 0xFF followed by
// its four bytes, most significant first, in LengthExtra. R always follows in
// LengthExtra as one byte.
struct CopyLengthCode {
  uint8_t high;
  uint8_t low;
  bool escaped;
  uint8_t extra[5];  // escaped: Q big-endian, then R; otherwise just R
  int extraCount;
};

constexpr CopyLengthCode encodeCopyLength(uint64_t length) {
  const uint32_t q = static_cast<uint32_t>(length >> 4);
  const uint8_t r = static_cast<uint8_t>(length & 15);
  if (q <= kMaxShortLengthCode) return {uint8_t(q >> 8), uint8_t(q & 0xFF), false, {r, 0, 0, 0, 0}, 1};
  return {0xFF, 0xFF, true, {uint8_t(q >> 24), uint8_t(q >> 16), uint8_t(q >> 8), uint8_t(q), r}, 5};
}

constexpr bool isEscapedLength(uint8_t high, uint8_t low) { return high == 0xFF && low == 0xFF; }

// Q from a short code, or from the four escape bytes (big-endian).
constexpr uint32_t shortLengthQ(uint8_t high, uint8_t low) { return uint32_t(high) << 8 | low; }
constexpr uint32_t escapedLengthQ(const uint8_t b[4]) {
  return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}
constexpr uint64_t copyLength(uint32_t q, uint8_t r) { return 16 * uint64_t(q) + r; }

// Bits are shifted in at the low end of a 64-bit register; a full register is
// handed to the sink as one word, so a word's first bit is its bit 63. The
// last, partial word is shifted up so that its unused low bits are 0.
class BitWordWriter {
 public:
  template <typename Sink>
  void push(bool bit, Sink&& sink) {
    register_ = (register_ << 1) | (bit ? 1 : 0);
    if (++count_ == 64) {
      sink(register_);
      register_ = 0;
      count_ = 0;
    }
  }
  template <typename Sink>
  void finish(Sink&& sink) {
    if (count_ > 0) sink(register_ << (64 - count_));
    register_ = 0;
    count_ = 0;
  }
  unsigned pending() const { return count_; }

 private:
  uint64_t register_ = 0;
  unsigned count_ = 0;
};

// Takes bits from bit 63 downwards; `next` loads the following word when the
// current one is used up.
class BitWordReader {
 public:
  void load(uint64_t word) {
    word_ = word;
    left_ = 64;
  }
  template <typename Next>
  bool take(Next&& next) {
    if (left_ == 0) load(next());
    --left_;
    return (word_ >> left_) & 1;
  }

 private:
  uint64_t word_ = 0;
  unsigned left_ = 0;
};

}  // namespace plenvok
