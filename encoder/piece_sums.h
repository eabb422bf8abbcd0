// The checksum of a mapped file, summed a piece at a time by whichever
// thread gets to a piece first: the one linking the file's index, which goes
// from the end backwards and sums each piece right after linking it (while
// it is cached), or one that has finished its own work and helps from the
// start. Each piece is summed from 0; checksum() joins them in order.
#pragma once
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <new>

#include "common/checksum.h"

namespace plenvok {

class PieceSums {
 public:
  static constexpr uint64_t kPiece = 256 * 1024;

  // False when memory is short.
  bool attach(const uint8_t* file, uint64_t size) {
    file_ = file;
    size_ = size;
    count_ = (size + kPiece - 1) / kPiece;
    sums_.reset(new (std::nothrow) uint32_t[count_]);
    claimed_.reset(new (std::nothrow) std::atomic<bool>[count_]);
    if (!sums_ || !claimed_) return false;
    for (uint64_t k = 0; k < count_; ++k) claimed_[k].store(false, std::memory_order_relaxed);
    return true;
  }

  // Sums the piece that starts at `begin` (a multiple of kPiece) unless
  // another thread has taken it.
  void sumPieceAt(uint64_t begin) { claimAndSum(begin / kPiece); }

  // Sums the pieces no thread has taken yet, from the first one on, until
  // one is taken: the linking thread, from the end, has the rest.
  void sumFromStart() {
    for (uint64_t k = 0; k < count_ && claimAndSum(k);) ++k;
  }

  // The file's checksum, once every piece has been summed.
  uint32_t checksum() const {
    uint32_t running = kChecksumSeed;
    for (uint64_t k = 0; k < count_; ++k) running = adler32Append(running, sums_[k], lengthOf(k));
    return running;
  }

 private:
  uint64_t lengthOf(uint64_t k) const { return std::min(kPiece, size_ - k * kPiece); }
  bool claimAndSum(uint64_t k) {
    if (claimed_[k].exchange(true, std::memory_order_relaxed)) return false;
    sums_[k] = adler32Update(0, file_ + k * kPiece, lengthOf(k));
    return true;
  }

  const uint8_t* file_ = nullptr;
  uint64_t size_ = 0, count_ = 0;
  std::unique_ptr<uint32_t[]> sums_;
  std::unique_ptr<std::atomic<bool>[]> claimed_;
};

}  // namespace plenvok
