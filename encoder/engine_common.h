// Pieces both engines share: how far ahead lookups are prefetched and the
// final header.
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

#include "command_writer.h"
#include "common/patch_header.h"
#include "encode_job.h"

namespace plenvok {

// How far ahead of the scan position the index lookups are prefetched.
inline constexpr int64_t kFarAhead = 16;
inline constexpr int64_t kNearAhead = 6;

// Writes the job's header again at its place, now with the target's
// checksum, commandCount and the low 32 bits of the literal total, and makes
// sure everything written so far reached the file. The file must stand at
// the header already.
inline bool writeFinalHeader(EncodeJob& job, const CommandWriter& out) {
  std::vector<uint8_t> bytes = serializePatchHeader(job.header);
  const uint32_t count = out.commandCount();
  const uint32_t literals = uint32_t(out.literalTotal());
  const uint8_t words[8] = {uint8_t(count),    uint8_t(count >> 8),    uint8_t(count >> 16),    uint8_t(count >> 24),
                            uint8_t(literals), uint8_t(literals >> 8), uint8_t(literals >> 16), uint8_t(literals >> 24)};
  std::copy(words, words + 8, bytes.end() - 8);  // in place of the two placeholder words
  return job.patch.write(bytes.data(), bytes.size()) && job.patch.flush() && !job.patch.failed();
}

}  // namespace plenvok
