// CopyBuffer: the buffer that the chunks of copies pass through.
//
// Every chunk of a copy is read into the start of this buffer, and a chunk
// that reaches past the end of its origin appends, beyond the bytes it got,
// what the buffer held from earlier chunks: the archive format's own
// behaviour, reproduced byte for byte. Reading every chunk in would cost a
// second copy of each one, so the buffer only remembers the ranges it would
// hold and reads them in when a short chunk needs its bytes. Origins never
// change bytes they already hold, so reading a range later gives the same
// bytes as reading it at once.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "source_target.h"

namespace plenvok {

class CopyBuffer {
 public:
  static constexpr size_t kSize = 65520;

  CopyBuffer();

  // The chunk [position, position + n) of `origin` was appended in place: it
  // now makes up the buffer's first n bytes.
  void cover(CopyOrigin& origin, uint64_t position, size_t n) {
    size_t count = count_;
    while (count > 0 && ranges_[count - 1].length <= n) --count;  // wholly covered
    if (count == kMaxRanges) count = readOldest();
    ranges_[count] = {&origin, position, n};
    count_ = count + 1;
  }

  // Reads up to n (at most kSize) bytes at `position` of `origin` into the
  // buffer and returns it; the bytes beyond what the origin had keep what the
  // buffer held.
  const uint8_t* read(CopyOrigin& origin, uint64_t position, size_t n);

 private:
  // Ranges held but not read in, oldest first, each shorter than the one
  // before: a newer range hides the start of the older ones.
  struct Range {
    CopyOrigin* origin;
    uint64_t position;
    size_t length;
  };
  static constexpr size_t kMaxRanges = 8;

  // Reads the oldest range in and forgets it; returns the ranges left.
  size_t readOldest();

  std::unique_ptr<uint8_t[]> bytes_;
  Range ranges_[kMaxRanges];
  size_t count_ = 0;
};

}  // namespace plenvok
