// Compressed patches from the command line: an archive coded for transport
// by the encoder, and checked by the decoder before anyone relies on it.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

#include "progress.h"

namespace plenvok::cli {

// Writes `output`, the compressed form of the archive `archive` made from the
// old file `source`, and makes sure that the decoder restores the archive
// from it byte for byte. Returns what went wrong (nothing is then left at
// `output` that was not there before), or an empty text.
std::string writeCompressedPatch(const std::filesystem::path& archive, const std::filesystem::path& source,
                                 const std::filesystem::path& output, ProgressBar& bar);

// What the head of a compressed patch says; false when the file is not one
// (or its head is damaged).
struct CompressedPatchFacts {
  uint64_t size = 0;  // of the compressed patch
  uint32_t archiveSize = 0;
  uint32_t archiveChecksum = 0;
};
bool readCompressedPatchFacts(const std::filesystem::path& file, CompressedPatchFacts& facts);

}  // namespace plenvok::cli
