#include "source_check.h"

#include <algorithm>
#include <system_error>

#include "common/checksum.h"

namespace plenvok {
namespace {

uint64_t packRange(uint64_t front, uint64_t back) { return front << 32 | back; }

}  // namespace

SourceCheck::SourceCheck(const uint8_t* bytes, uint64_t length)
    : bytes_(bytes),
      length_(length),
      pieceSums_(new uint32_t[std::max<uint64_t>((length + kPiece - 1) / kPiece, 1)]),
      untaken_(packRange(0, (length + kPiece - 1) / kPiece)) {
  try {
    helper_ = std::thread([this] { checkFromFront(); });
  } catch (const std::system_error&) {
    // No thread: result() checks every piece itself.
  }
}

SourceCheck::~SourceCheck() {
  // Leave the helper nothing more to take, then wait for its last piece.
  untaken_.store(0);
  if (helper_.joinable()) helper_.join();
}

bool SourceCheck::take(bool fromFront, uint32_t& piece) {
  uint64_t range = untaken_.load(std::memory_order_relaxed);
  while (true) {
    const uint64_t front = range >> 32, back = range & 0xFFFFFFFFu;
    if (front >= back) return false;
    const uint64_t next = fromFront ? packRange(front + 1, back) : packRange(front, back - 1);
    if (untaken_.compare_exchange_weak(range, next, std::memory_order_relaxed)) {
      piece = uint32_t(fromFront ? front : back - 1);
      return true;
    }
  }
}

void SourceCheck::checkPiece(uint32_t piece) {
  const uint64_t at = uint64_t(piece) * kPiece;
  pieceSums_[piece] = adler32Update(0, bytes_ + at, std::min(kPiece, length_ - at));
}

void SourceCheck::checkFromFront() {
  for (uint32_t piece; take(true, piece);) checkPiece(piece);
}

uint32_t SourceCheck::result() {
  if (done_) return result_;
  for (uint32_t piece; take(false, piece);) checkPiece(piece);
  if (helper_.joinable()) helper_.join();  // its last piece, and its sums visible here
  uint32_t sum = kChecksumSeed;
  for (uint64_t at = 0, piece = 0; at < length_; at += kPiece, ++piece)
    sum = adler32Append(sum, pieceSums_[piece], std::min(kPiece, length_ - at));
  done_ = true;
  result_ = sum;
  return sum;
}

}  // namespace plenvok
