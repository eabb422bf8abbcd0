// SourceCheck: the checksum of the whole source, computed while the job goes on.
//
// A helper thread checksums the source from its front, piece by piece; when
// the job needs the result, its own thread takes the pieces still left from
// the back, so that neither thread waits for work the other could share.
// Each piece is checksummed from 0 and the pieces are joined in order, which
// gives exactly the checksum of one pass over the whole source. Without a
// helper thread (none could be started) result() does all the work.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

namespace plenvok {

class SourceCheck {
 public:
  static constexpr uint64_t kPiece = uint64_t(1) << 16;

  // `bytes` (the whole source, `length` bytes) must stay readable until the
  // result is in or the check is destroyed.
  SourceCheck(const uint8_t* bytes, uint64_t length);
  ~SourceCheck();
  SourceCheck(const SourceCheck&) = delete;
  SourceCheck& operator=(const SourceCheck&) = delete;

  // The checksum (seed 0xFFFFFFFF) of the whole source; the first call
  // finishes the work, later calls return the same value.
  uint32_t result();

 private:
  void checkFromFront();
  // Takes the next piece from the front or the back; false when none is left.
  bool take(bool fromFront, uint32_t& piece);
  void checkPiece(uint32_t piece);

  const uint8_t* bytes_;
  const uint64_t length_;
  std::unique_ptr<uint32_t[]> pieceSums_;
  // Pieces not yet taken: [front, back), front in the high half.
  std::atomic<uint64_t> untaken_;
  std::thread helper_;
  bool done_ = false;
  uint32_t result_ = 0;
};

}  // namespace plenvok
