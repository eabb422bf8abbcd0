// Restoring bytes stored LZMA-compressed: the archive an installer carries
// compressed (installer_file.h) and the streams of an archive's transport
// form (transport_format.h). Linked by the programs that read them: the
// decoder, the installer program and the command-line tool.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

#include "byte_stream.h"

namespace plenvok {

enum class UnpackResult {
  Ok,
  Damaged,      // the stored bytes do not restore exactly the size expected
  NoMemory,     // the dictionary could not be allocated
  CannotWrite,  // `out` refused the bytes
};

// Stored bytes: 5 property bytes, then the LZMA stream without end mark.
// A reader hands out the bytes they restore in the pieces its caller asks
// for. It remembers where it stopped in `in`, so that several readers can
// take turns on one stream. Memory: the dictionary, never larger than the
// bytes read, and a 64 KiB buffer.
class PayloadReader {
 public:
  PayloadReader();
  ~PayloadReader();
  PayloadReader(const PayloadReader&) = delete;
  PayloadReader& operator=(const PayloadReader&) = delete;

  // Starts on the `storedSize` bytes at `position` in `in`, which must
  // restore exactly `size` bytes (at least 1). A caller that reads only the
  // first `wanted` of them says so: the dictionary is never larger than
  // what is read. A dictionary larger than any builder writes is damage.
  UnpackResult open(ByteStream& in, int64_t position, uint64_t storedSize, uint64_t size,
                    uint64_t wanted = UINT64_MAX);
  // The next n bytes (no more than are left of `size`). After the last of
  // them it also checks that the stream ends there, and the stored bytes
  // with it: Ok then means all of them restored exactly.
  UnpackResult read(uint8_t* out, size_t n);
  uint64_t left() const { return left_; }

 private:
  struct State;
  State* state_ = nullptr;
  ByteStream* in_ = nullptr;
  int64_t position_ = 0;
  uint64_t storedLeft_ = 0, left_ = 0;
  size_t inAt_ = 0, inEnd_ = 0;
  bool first_ = true, failed_ = false;
};

// Receives the restored bytes in order, in pieces; false stops the work.
using UnpackedBytes = std::function<bool(const uint8_t* bytes, size_t n)>;

// Reads the `storedSize` stored bytes from `in` and hands the `archiveSize`
// bytes they restore to `out`. Ok only when the stream gives exactly that
// many bytes and ends exactly with the stored bytes; whether they are the
// right bytes is for the caller to check (the record's patch checksum).
// With `restoredSize` below archiveSize only that many bytes are restored
// (Ok once they are). A dictionary larger than any builder writes is damage.
// Memory: as a PayloadReader's, and a second 64 KiB buffer.
UnpackResult unpackPayload(ByteStream& in, uint64_t storedSize, uint64_t archiveSize, const UnpackedBytes& out,
                           uint64_t restoredSize = UINT64_MAX);

}  // namespace plenvok
