// CopyBuffer: the buffer that the chunks of copies pass through.
//
// Every chunk of a copy is read into the start of this buffer, and a chunk
// that reaches past the end of its origin appends, beyond the bytes it got,
// what the buffer held from earlier chunks: the archive format's own
// behaviour, reproduced byte for byte. Reading every chunk in would cost a
// second copy of each one, so chunks appended in place are only logged, and
// the buffer is brought up to date from the log when a short chunk needs it
// (or the log is full). Origins never change bytes they already hold, so
// reading a range later gives the same bytes as reading it at once.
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
    if (logged_ == kLogSize) catchUp();
    log_[logged_++] = {&origin, position, n};
  }

  // Reads up to n (at most kSize) bytes at `position` of `origin` into the
  // buffer and returns it; the bytes beyond what the origin had keep what the
  // buffer held.
  const uint8_t* read(CopyOrigin& origin, uint64_t position, size_t n);

 private:
  struct Range {
    CopyOrigin* origin;
    uint64_t position;
    size_t length;
  };
  static constexpr size_t kLogSize = 1024;

  // Reads the logged ranges in, newest first, each only where no newer one
  // covers it, and empties the log.
  void catchUp();

  std::unique_ptr<uint8_t[]> bytes_;
  std::unique_ptr<Range[]> log_;
  size_t logged_ = 0;
};

}  // namespace plenvok
