// Writes a deterministic pair of files shaped like an update whose pieces
// changed size: SOURCE of the given size (pseudo-random bytes) and TARGET,
// made from it by edits at random positions, each inserting 16 to 4,095
// random bytes and deleting 0 to 4,095 bytes of the source, so that the data
// after an edit shifts. About 1.3 edits per megabyte unless EDITS is given.
// Both files are streamed, so a pair of gigabytes needs little memory.
//   make_shifted_pair SOURCE TARGET MEGABYTES [EDITS [SEED]]
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

// Fills `out` with pseudo-random bytes.
void fill(std::mt19937_64& rng, std::vector<uint8_t>& out) {
  for (size_t i = 0; i < out.size(); i += 8) {
    const uint64_t v = rng();
    for (size_t k = 0; k < 8 && i + k < out.size(); ++k) out[i + k] = uint8_t(v >> (8 * k));
  }
}

bool put(FILE* f, const std::vector<uint8_t>& bytes, size_t n) { return std::fwrite(bytes.data(), 1, n, f) == n; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: make_shifted_pair SOURCE TARGET MEGABYTES [EDITS [SEED]]\n");
    return 2;
  }
  const uint64_t megabytes = std::strtoull(argv[3], nullptr, 10);
  const uint64_t size = megabytes << 20;
  const uint64_t edits = argc > 4 ? std::strtoull(argv[4], nullptr, 10) : (megabytes * 13 + 5) / 10;
  const uint64_t seed = argc > 5 ? std::strtoull(argv[5], nullptr, 10) : 0x5EED20;
  if (size == 0 || size >= (uint64_t(1) << 32)) {
    std::fprintf(stderr, "make_shifted_pair: MEGABYTES must be 1 to 4095\n");
    return 2;
  }

  FILE* s = std::fopen(argv[1], "wb+");
  FILE* t = std::fopen(argv[2], "wb");
  if (!s || !t) {
    std::fprintf(stderr, "make_shifted_pair: could not create the files\n");
    return 1;
  }
  constexpr size_t kPiece = size_t(1) << 22;
  std::mt19937_64 rng(seed);
  std::vector<uint8_t> buffer(kPiece);
  bool ok = true;
  for (uint64_t done = 0; ok && done < size; done += kPiece) {
    const size_t n = size_t(std::min<uint64_t>(kPiece, size - done));
    buffer.resize(n);
    fill(rng, buffer);
    ok = put(s, buffer, n);
  }
  ok = ok && std::fflush(s) == 0 && std::fseek(s, 0, SEEK_SET) == 0;

  std::vector<uint64_t> at(edits);
  for (uint64_t& a : at) a = rng() % size;
  std::sort(at.begin(), at.end());
  uint64_t copied = 0;  // source bytes before this position are in the target or deleted
  auto copyUpTo = [&](uint64_t end) {
    while (ok && copied < end) {
      const size_t n = size_t(std::min<uint64_t>(kPiece, end - copied));
      buffer.resize(n);
      ok = std::fread(buffer.data(), 1, n, s) == n && put(t, buffer, n);
      copied += n;
    }
  };
  for (uint64_t a : at) {
    if (!ok) break;
    copyUpTo(std::max(a, copied));
    buffer.resize(16 + size_t(rng() % (4096 - 16)));
    fill(rng, buffer);
    ok = put(t, buffer, buffer.size());
    const uint64_t deleted = std::min<uint64_t>(rng() % 4096, size - copied);
    copied += deleted;
    ok = ok && std::fseek(s, long(copied), SEEK_SET) == 0;
  }
  copyUpTo(size);
  if (!ok || std::fclose(s) || std::fclose(t)) {
    std::fprintf(stderr, "make_shifted_pair: could not write the files\n");
    return 1;
  }
  return 0;
}
