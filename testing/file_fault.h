// A disk that stops doing what an open file asks of it, for the tests of
// code that must fail cleanly when a seek or a write fails.
#pragma once
#include "common/platform/binary_file.h"

namespace plenvok::test {

class FileFault {
 public:
  // Writes out what the file holds pending, so that everything asked of it
  // so far stays done; then closes its handle and gives it one that names
  // nothing, so that the system refuses every later seek, write, read and
  // close of the file.
  static void refuseFromNowOn(BinaryFile& file);
};

}  // namespace plenvok::test
