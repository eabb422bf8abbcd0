// Writing and reading the archive header.
#pragma once
#include <cstdint>
#include <vector>

#include "byte_stream.h"
#include "patch_format.h"

namespace plenvok {

// A header with the fixed words the encoder writes (format words, block size,
// reserved words, packed version); the caller fills versions, engine, sizes,
// checksums and texts.
PatchHeader makeEncoderHeader();

// The header's bytes as they go into the archive, ending with the two
// placeholder words (commandCount, literalByteCount), written as 0: they are
// the last 8 bytes. Texts longer than 255 units keep their first 255; the
// source file name is reduced to its final path component.
std::vector<uint8_t> serializePatchHeader(const PatchHeader& header);
// The same with the source file name written as it stands, folders and all:
// what a crafted archive may hold, for tests of its readers.
std::vector<uint8_t> serializePatchHeaderVerbatim(const PatchHeader& header);

// Reads and checks a header from the stream's current position, leaving the
// stream at the command count. Words beyond the end of the stream read as all
// ones. Returns 0 (intact), -2 (no magic), 25 (needs a newer decoder), or 1 / 2
// (the number of check words that failed). `header` is expected zero-filled;
// texts are cut to their fields, always keeping a terminating zero.
int readPatchHeader(ByteStream& archive, PatchHeader& header);

}  // namespace plenvok
