// Compressing bytes with LZMA: an archive into an installer's payload
// (installer_file.h), the streams of an archive's transport form
// (transport_format.h), the blocks of a patch set. Linked by the encoder and
// the command-line tool.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

#include "byte_stream.h"
#include "installer_file.h"

namespace plenvok {

enum class PackResult { Ok, NoMemory, CannotRead, CannotWrite };

// Receives the payload's bytes in order; false stops the work.
using PackedBytes = std::function<bool(const uint8_t* bytes, size_t n)>;
// Told how many of the archive's bytes have been read so far.
using PackProgress = std::function<void(uint64_t bytesRead)>;

// How LZMA compresses: the dictionary is the smallest power of two that
// holds the bytes, within `largestDictionary`; LZMA's other settings are
// those of `level` unless given. Words of fixed width compress better with
// their width in the literal position and position bits (2, 2 for 4 bytes).
struct PackSettings {
  int level = 9;
  uint32_t largestDictionary = kLargestLzmaDictionary;
  int literalContextBits = -1, literalPositionBits = -1, positionBits = -1, fastBytes = -1;
  // The match finder: binary trees (1) or hash chains (0), and how many
  // candidates it follows; the parse: optimal (1) or fast (0).
  int binaryTree = -1, matchCycles = 0, optimalParse = -1;
};

// Compresses the `size` bytes of `in` (from its current position) into the
// payload: 5 property bytes, then the LZMA stream without end mark.
PackResult packPayload(ByteStream& in, uint64_t size, const PackedBytes& out, const PackProgress& progress = {},
                       const PackSettings& settings = {});

// The same for bytes that arrive piece by piece: `in` fills up to n bytes
// and sets n to how many it gave (0 at the end); false stops the work
// (CannotRead). The dictionary holds `sizeHint` bytes (see PackSettings).
using PackInput = std::function<bool(uint8_t* destination, size_t& n)>;
PackResult packStream(const PackInput& in, uint64_t sizeHint, const PackedBytes& out, const PackSettings& settings,
                      const PackProgress& progress = {});

}  // namespace plenvok
