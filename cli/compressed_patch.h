// Compressed patches from the command line: an archive coded for transport
// by the encoder, and checked by the decoder before anyone relies on it.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

#include "common/platform/file_replace.h"
#include "progress.h"

namespace plenvok::cli {

// Codes the archive `archive`, made from the old file `source`, into the open
// file `file` (a handle, from its start) and makes sure that the decoder
// restores the archive from it byte for byte (in a scratch file beside
// `beside`). Returns what went wrong, or an empty text.
std::string codeCompressedPatch(const std::filesystem::path& archive, const std::filesystem::path& source,
                                intptr_t file, const std::filesystem::path& beside, ProgressBar& bar);

// The same into `output`, written beside its name and given it only once
// checked; a file that has the name by then is replaced or kept as
// `existing` says. Nothing is left that was not there before when it fails.
std::string writeCompressedPatch(const std::filesystem::path& archive, const std::filesystem::path& source,
                                 const std::filesystem::path& output, ExistingFile existing, ProgressBar& bar);

// What the head of a compressed patch says; false when the file is not one
// (or its head is damaged).
struct CompressedPatchFacts {
  uint64_t size = 0;  // of the compressed patch
  uint32_t archiveSize = 0;
  uint32_t archiveChecksum = 0;
};
bool readCompressedPatchFacts(const std::filesystem::path& file, CompressedPatchFacts& facts);

}  // namespace plenvok::cli
