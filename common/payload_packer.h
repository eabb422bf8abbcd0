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

// The same for bytes that arrive piece by piece: `in` fills up to n bytes
// and sets n to how many it gave (0 at the end); false stops the work
// (CannotRead). The dictionary is the smallest power of two that holds
// `sizeHint` bytes, within `largestDictionary`; LZMA's other settings are
// those of `level` unless given.
using PackInput = std::function<bool(uint8_t* destination, size_t& n)>;
struct PackSettings {
  int level = 9;
  uint32_t largestDictionary = uint32_t(1) << 24;
  int literalContextBits = -1, literalPositionBits = -1, positionBits = -1, fastBytes = -1;
  // The match finder: binary trees (1) or hash chains (0), and how many
  // candidates it follows; the parse: optimal (1) or fast (0).
  int binaryTree = -1, matchCycles = 0, optimalParse = -1;
};
PackResult packStream(const PackInput& in, uint64_t sizeHint, const PackedBytes& out, const PackSettings& settings,
                      const PackProgress& progress = {});

}  // namespace plenvok
