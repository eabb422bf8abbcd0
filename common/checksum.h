// Adler-32 with a 64-bit length: the one checksum of the archive format.
//
// Every checksum the system stores starts from kChecksumSeed (0xFFFFFFFF), not
// from the usual 1. The running value packs the first sum in its low 16 bits
// and the second sum in its high 16 bits; feeding data in pieces of any size
// gives the same result as feeding it in one go.
#pragma once
#include <cstdint>

namespace plenvok {

inline constexpr uint32_t kChecksumSeed = 0xFFFFFFFFu;

// Returns the running value after `length` more bytes. A null `data` returns 1;
// length 0 returns `running` with both sums reduced modulo 65521.
uint32_t adler32Update(uint32_t running, const void* data, uint64_t length);

// Joins checksums of consecutive parts: `partSum` is the checksum of the part
// that follows `running`'s bytes, computed from 0 (adler32Update(0, ...)),
// and `partLength` its length. Parts can so be checksummed apart, in any
// order or on several threads.
uint32_t adler32Append(uint32_t running, uint32_t partSum, uint64_t partLength);

// Portable reference version (same values); exposed for tests and benchmarks.
uint32_t adler32UpdatePortable(uint32_t running, const void* data, uint64_t length);

}  // namespace plenvok
