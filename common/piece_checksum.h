// The checksum of bytes held whole in memory, computed a piece at a time by
// whichever of two threads takes a piece first: one takes pieces from the
// front of what is left, the other from the back, so that neither waits for
// work the other could share. Each piece is checksummed from 0 and the
// pieces are joined in order, which gives exactly the checksum of one pass.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

namespace plenvok {

class PieceChecksum {
 public:
  // `bytes` must stay readable while pieces are taken. False when memory is
  // short.
  bool attach(const uint8_t* bytes, uint64_t length, uint64_t pieceLength);

  // Checksums the pieces no thread has taken yet, from the first one on,
  // until none is left.
  void sumFromFront() {
    while (takeAndSum(true, 0)) {
    }
  }
  // Checksums the pieces no thread has taken yet, from the last one back,
  // while they start at or after `from`. A thread that goes through the
  // bytes from the end backwards calls this after each piece it is done
  // with, to checksum it while it is still cached.
  void sumFromBack(uint64_t from = 0) {
    while (takeAndSum(false, from)) {
    }
  }
  // Leaves nothing more to take.
  void abandon() { untaken_.store(0); }

  // The checksum (seed 0xFFFFFFFF) of all the bytes, once every piece has
  // been taken and the threads that took them are done (joined).
  uint32_t joined() const;

 private:
  // Takes the first (or last) untaken piece and checksums it; false when
  // none is left (or the last one starts before `from`).
  bool takeAndSum(bool fromFront, uint64_t from);

  const uint8_t* bytes_ = nullptr;
  uint64_t length_ = 0, pieceLength_ = 1;
  std::unique_ptr<uint32_t[]> pieceSums_;
  // Pieces not yet taken: [front, back), front in the high half.
  std::atomic<uint64_t> untaken_{0};
};

}  // namespace plenvok
