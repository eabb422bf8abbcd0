// The archive format's checksum of a whole file on disk.
#pragma once
#include <cstdint>

#include "platform/native_path.h"

namespace plenvok {

// Reads the file in large pieces. `progress` (if any) is told each piece's
// size and may stop the work by returning false. False when the file cannot
// be read, or does not hold exactly `size` bytes (it changed meanwhile).
using ChecksumProgress = bool (*)(void* context, uint64_t bytes);
bool checksumFile(const NativePath& path, uint64_t size, uint32_t& sum, ChecksumProgress progress = nullptr,
                  void* context = nullptr);

}  // namespace plenvok
