// Compressing bytes with LZMA: an archive into an installer's payload
// (installer_file.h), the streams of an archive's transport form
// (transport_format.h). Linked by the encoder and the command-line tool.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

#include "byte_stream.h"

namespace plenvok {

enum class PackResult { Ok, NoMemory, CannotRead, CannotWrite };

// Receives the payload's bytes in order; false stops the work.
using PackedBytes = std::function<bool(const uint8_t* bytes, size_t n)>;
// Told how many of the archive's bytes have been read so far.
using PackProgress = std::function<void(uint64_t bytesRead)>;

// How LZMA models the bytes: the literal context bits, literal position
// bits and position bits. The defaults suit most data; words of fixed width
// compress better with their width in lp and pb (2, 2 for 4 bytes).
struct PackModel {
  unsigned lc = 3, lp = 0, pb = 2;
};

// Compresses the `size` bytes of `in` (from its current position) into the
// payload: 5 property bytes, then the LZMA stream without end mark.
PackResult packPayload(ByteStream& in, uint64_t size, const PackedBytes& out, const PackProgress& progress = {},
                       const PackModel& model = {});

}  // namespace plenvok
