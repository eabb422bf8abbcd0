// Writes a deterministic pair of files for the encoder benchmark: SOURCE of
// the given size (pseudo-random bytes with repeated stretches, like a build
// output) and TARGET, a copy with scattered small edits (replaced, inserted
// and deleted runs).
//   make_edited_pair SOURCE TARGET MEGABYTES [EDITS]
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: make_edited_pair SOURCE TARGET MEGABYTES [EDITS]\n");
    return 2;
  }
  const size_t size = size_t(std::strtoull(argv[3], nullptr, 10)) << 20;
  const size_t edits = argc > 4 ? size_t(std::strtoull(argv[4], nullptr, 10)) : 4000;
  std::mt19937_64 rng(20260101);
  std::vector<uint8_t> source(size);
  for (size_t i = 0; i < size; i += 8) {
    const uint64_t v = rng();
    for (size_t k = 0; k < 8 && i + k < size; ++k) source[i + k] = uint8_t(v >> (8 * k));
  }
  // Repeated stretches, so that the index sees duplicate blocks too.
  for (size_t n = 0; n < size / (1 << 16); ++n) {
    const size_t from = rng() % (size - 4096), to = rng() % (size - 4096), length = 256 + rng() % 3840;
    std::copy(source.begin() + from, source.begin() + from + length, source.begin() + to);
  }
  std::vector<size_t> at(edits);
  for (size_t& a : at) a = rng() % size;
  std::sort(at.begin(), at.end());
  std::vector<uint8_t> target;
  target.reserve(size + size / 64);
  size_t copied = 0;
  for (size_t a : at) {
    if (a < copied) continue;
    target.insert(target.end(), source.begin() + copied, source.begin() + a);
    copied = a;
    const size_t length = 1 + rng() % 256;
    switch (rng() % 3) {
      case 0:  // replace
        for (size_t k = 0; k < length && copied < size; ++k, ++copied) target.push_back(uint8_t(rng()));
        break;
      case 1:  // insert
        for (size_t k = 0; k < length; ++k) target.push_back(uint8_t(rng()));
        break;
      default:  // delete
        copied = std::min(size, copied + length);
    }
  }
  target.insert(target.end(), source.begin() + copied, source.end());
  FILE* s = std::fopen(argv[1], "wb");
  FILE* t = std::fopen(argv[2], "wb");
  if (!s || !t || std::fwrite(source.data(), 1, source.size(), s) != source.size() ||
      std::fwrite(target.data(), 1, target.size(), t) != target.size() || std::fclose(s) || std::fclose(t)) {
    std::fprintf(stderr, "make_edited_pair: could not write the files\n");
    return 1;
  }
  return 0;
}
