// Restoring the archive an installer carries compressed (an LZMA payload,
// see installer_file.h). Linked only by the programs that read such
// installers: the installer program and the command-line tool.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

#include "byte_stream.h"

namespace plenvok {

enum class UnpackResult {
  Ok,
  Damaged,      // the stored bytes do not restore exactly archiveSize bytes
  NoMemory,     // the dictionary could not be allocated
  CannotWrite,  // `out` refused the bytes
};

// Receives the restored bytes in order, in pieces; false stops the work.
using UnpackedBytes = std::function<bool(const uint8_t* bytes, size_t n)>;

// Reads the `storedSize` stored bytes from `in` and hands the `archiveSize`
// bytes they restore to `out`. Ok only when the stream gives exactly that
// many bytes and ends exactly with the stored bytes; whether they are the
// right bytes is for the caller to check (the record's patch checksum).
// With `restoredSize` below archiveSize only that many bytes are restored
// (Ok once they are). A dictionary larger than any builder writes is damage.
// Memory: the dictionary, never larger than the bytes restored, and two
// 64 KiB buffers.
UnpackResult unpackPayload(ByteStream& in, uint64_t storedSize, uint64_t archiveSize, const UnpackedBytes& out,
                           uint64_t restoredSize = UINT64_MAX);

}  // namespace plenvok
