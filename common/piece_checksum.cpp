/*
 * Sums fixed-length pieces independently, one piece per successful compare-exchange on a packed
 * [front, back) range. The pieces are then folded in order into one checksum.
 */
#include "piece_checksum.h"

#include <algorithm>
#include <new>

#include "checksum.h"

namespace plenvok {
namespace {

uint64_t packRange(uint64_t front, uint64_t back) { return front << 32 | back; }

}  // namespace

bool PieceChecksum::attach(const uint8_t* bytes, uint64_t length, uint64_t pieceLength) {
  // This rounds up: a length of 10 with pieceLength 4 gives 3 pieces, the last of 2 bytes. At
  // least one slot is allocated, so length 0 still gets an array. On allocation failure the range
  // is stored empty, so nothing can be taken.
  const uint64_t pieces = (length + pieceLength - 1) / pieceLength;
  bytes_ = bytes;
  length_ = length;
  pieceLength_ = pieceLength;
  pieceSums_.reset(new (std::nothrow) uint32_t[std::max<uint64_t>(pieces, 1)]);
  untaken_.store(pieceSums_ ? packRange(0, pieces) : 0);
  return pieceSums_ != nullptr;
}

bool PieceChecksum::takeAndSum(bool fromFront, uint64_t from) {
  uint64_t range = untaken_.load(std::memory_order_relaxed);
  uint64_t piece;
  while (true) {
    const uint64_t front = range >> 32, back = range & 0xFFFFFFFFu;
    // The back piece starts at (back - 1) * pieceLength_, and once that start is before from, the
    // back taker stops. When another thread wins the compare-exchange, range is reloaded and the
    // loop retries.
    if (front >= back || (!fromFront && (back - 1) * pieceLength_ < from)) return false;
    const uint64_t next = fromFront ? packRange(front + 1, back) : packRange(front, back - 1);
    if (untaken_.compare_exchange_weak(range, next, std::memory_order_relaxed)) {
      piece = fromFront ? front : back - 1;
      break;
    }
  }
  const uint64_t at = piece * pieceLength_;
  pieceSums_[piece] = adler32Update(0, bytes_ + at, std::min(pieceLength_, length_ - at));
  return true;
}

uint32_t PieceChecksum::joined() const {
  uint32_t sum = kChecksumSeed;
  // Each piece's sum is appended with its own length. With length 0 the seed is returned
  // unchanged.
  for (uint64_t at = 0, piece = 0; at < length_; at += pieceLength_, ++piece)
    sum = adler32Append(sum, pieceSums_[piece], std::min(pieceLength_, length_ - at));
  return sum;
}

}  // namespace plenvok
