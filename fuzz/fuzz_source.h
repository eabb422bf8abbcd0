// The fixed old file that every fuzzed archive is applied to, and from which
// the seed archives are made.
#pragma once
#include <cstdint>
#include <vector>

namespace plenvok::fuzz {

inline std::vector<uint8_t> fuzzSource() {
  std::vector<uint8_t> out(16384);
  uint32_t x = 0x9E3779B9;
  for (size_t i = 0; i < out.size(); ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    out[i] = (i / 512) % 3 == 0 ? uint8_t('a' + i % 26) : uint8_t(x);  // text-like and random stretches
  }
  return out;
}

}  // namespace plenvok::fuzz
