// Compressing an archive into an installer's LZMA payload (installer_file.h).
// Linked only by the command-line tool, which builds compressed installers.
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

// Compresses the `size` bytes of `in` (from its current position) into the
// payload: 5 property bytes, then the LZMA stream without end mark.
PackResult packPayload(ByteStream& in, uint64_t size, const PackedBytes& out, const PackProgress& progress = {});

}  // namespace plenvok
