// Pieces both engines share: how far ahead lookups are prefetched and the
// final rewrite of the header's placeholder words.
#pragma once
#include <cstdint>

#include "command_writer.h"
#include "common/block_hash.h"
#include "common/platform/binary_file.h"

namespace plenvok {

// How far ahead of the scan position the index lookups are prefetched.
inline constexpr int64_t kFarAhead = 16;
inline constexpr int64_t kNearAhead = 6;

// Writes commandCount and the low 32 bits of the literal total at the file's
// current position and makes sure everything written so far reached the file.
inline bool writePlaceholders(BinaryFile& patch, const CommandWriter& out) {
  const uint32_t count = out.commandCount();
  const uint32_t literals = uint32_t(out.literalTotal());
  const uint8_t words[8] = {uint8_t(count),    uint8_t(count >> 8),    uint8_t(count >> 16),    uint8_t(count >> 24),
                            uint8_t(literals), uint8_t(literals >> 8), uint8_t(literals >> 16), uint8_t(literals >> 24)};
  return patch.write(words, 8) && patch.flush() && !patch.failed();
}

}  // namespace plenvok
