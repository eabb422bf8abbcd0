// Restoring a patch archive from its transport form (common/transport_format.h)
// and the old file it was made from.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

#include "common/byte_stream.h"
#include "plenvok_decode.h"
#include "source_target.h"

namespace plenvok {

// Receives the archive's bytes in order; false stops the work.
using ArchiveOutput = std::function<bool(const uint8_t* bytes, size_t n)>;

// Restores the archive from the transport at `in`'s position, which must be
// exactly `storedSize` bytes long. The old file is checked against the
// archive's header before any of it is used. Ok only when the archive is
// restored whole and matches the checksum the transport records; on any
// other result what `out` received is not the archive.
//
// Without a source only the transport's structure is checked (every stream
// restores its size and the commands fit the archive's size), nothing is
// written, and Ok says no more than that.
//
// Memory: the command streams restored, 16 bytes a command, the
// dictionaries of the two literal streams (each no larger than its stream)
// and buffers of a few hundred KiB.
RestoreResult restoreArchive(ByteStream& in, uint64_t storedSize, SourceInput* source,
                                    const ArchiveOutput& out);

// A restored archive held in memory, grown as its bytes arrive.
class ArchiveInMemory {
 public:
  ArchiveInMemory() = default;
  ~ArchiveInMemory();
  ArchiveInMemory(const ArchiveInMemory&) = delete;
  ArchiveInMemory& operator=(const ArchiveInMemory&) = delete;
  bool append(const uint8_t* bytes, size_t n);  // false: no memory
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0, capacity_ = 0;
};

RestoreResult restoreArchive(ByteStream& in, uint64_t storedSize, SourceInput& source, ArchiveInMemory& out);

}  // namespace plenvok
