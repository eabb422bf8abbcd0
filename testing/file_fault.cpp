#include "file_fault.h"

namespace plenvok::test {
namespace {

// No open call hands this out: beyond any descriptor limit on Linux, and an
// index past any handle table on Windows.
constexpr intptr_t kDeadHandle = 0x7FFFFFFC;

}  // namespace

void FileFault::refuseFromNowOn(BinaryFile& file) {
  if (!file.isOpen()) return;
  file.flush();
  native_file::close(file.handle_);
  file.handle_ = kDeadHandle;
}

}  // namespace plenvok::test
