#include "source_check.h"

#include <new>
#include <system_error>

namespace plenvok {

SourceCheck::SourceCheck(const uint8_t* bytes, uint64_t length) {
  if (!pieces_.attach(bytes, length, kPiece)) throw std::bad_alloc();
  try {
    helper_ = std::thread([this] { pieces_.sumFromFront(); });
  } catch (const std::system_error&) {
    // No thread: result() checks every piece itself.
  }
}

SourceCheck::~SourceCheck() {
  // Leave the helper nothing more to take, then wait for its last piece.
  pieces_.abandon();
  if (helper_.joinable()) helper_.join();
}

uint32_t SourceCheck::result() {
  if (done_) return result_;
  pieces_.sumFromBack();
  if (helper_.joinable()) helper_.join();  // its last piece, and its sums visible here
  done_ = true;
  result_ = pieces_.joined();
  return result_;
}

}  // namespace plenvok
