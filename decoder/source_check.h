// SourceCheck: the checksum of the whole source, computed while the job goes on.
//
// A helper thread checksums the source from its front, piece by piece; when
// the job needs the result, its own thread takes the pieces still left from
// the back, so that neither thread waits for work the other could share.
// Each piece is checksummed from 0 and the pieces are joined in order, which
// gives exactly the checksum of one pass over the whole source. Without a
// helper thread (none could be started) result() does all the work.
#pragma once
#include <cstdint>
#include <memory>

#include "common/piece_checksum.h"
#include "common/platform/helper_thread.h"

namespace plenvok {

class SourceCheck {
 public:
  static constexpr uint64_t kPiece = uint64_t(1) << 16;

  // Starts checking `bytes` (the whole source, `length` bytes), which must
  // stay readable until the result is in or the check is destroyed. Null
  // when there is no memory for the pieces' sums: the caller then checks the
  // source itself.
  static std::unique_ptr<SourceCheck> start(const uint8_t* bytes, uint64_t length);
  ~SourceCheck();
  SourceCheck(const SourceCheck&) = delete;
  SourceCheck& operator=(const SourceCheck&) = delete;

  // The checksum (seed 0xFFFFFFFF) of the whole source; the first call
  // finishes the work, later calls return the same value.
  uint32_t result();

 private:
  SourceCheck() = default;

  PieceChecksum pieces_;
  HelperThread helper_;
  bool done_ = false;
  uint32_t result_ = 0;
};

}  // namespace plenvok
