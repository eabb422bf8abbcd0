// Coding a patch archive for transport (common/transport_format.h): its
// commands are read back (archive_commands.h), split into streams of one
// kind of field each, the literal runs coded against the old file where that
// makes them smaller, and each stream compressed with LZMA.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "common/platform/native_path.h"
#include "plenvok_encode.h"

namespace plenvok {

// Receives the transport's bytes in order; false stops the work.
using TransportOutput = std::function<bool(const uint8_t* bytes, size_t n)>;
// Told how far the work is, 0 to 100.
using TransportProgress = std::function<void(double percent)>;

// Codes `archive` for transport; `source` is the old file it was made from
// (checked against the archive's header). Both whole in memory.
CompressResult codeTransport(std::span<const uint8_t> archive, std::span<const uint8_t> source,
                                    const TransportOutput& out, const TransportProgress& progress = {});

// The same for files: the transport is written into the open file `output`
// (a handle, from its start).
CompressResult codeTransportFile(const NativePath& archive, const NativePath& source, intptr_t output,
                                 const TransportProgress& progress = {});

}  // namespace plenvok
