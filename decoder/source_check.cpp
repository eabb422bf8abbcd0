#include "source_check.h"

#include <new>

namespace plenvok {

std::unique_ptr<SourceCheck> SourceCheck::start(const uint8_t* bytes, uint64_t length) {
  std::unique_ptr<SourceCheck> check(new (std::nothrow) SourceCheck);
  if (!check || !check->pieces_.attach(bytes, length, kPiece)) return nullptr;
  // Without a thread, result() checks every piece itself.
  check->helper_.start([](void* pieces) { static_cast<PieceChecksum*>(pieces)->sumFromFront(); }, &check->pieces_);
  return check;
}

SourceCheck::~SourceCheck() {
  // Leave the helper nothing more to take, then wait for its last piece.
  pieces_.abandon();
  helper_.join();
}

uint32_t SourceCheck::result() {
  if (done_) return result_;
  pieces_.sumFromBack();
  helper_.join();  // its last piece, and its sums visible here
  done_ = true;
  result_ = pieces_.joined();
  return result_;
}

}  // namespace plenvok
