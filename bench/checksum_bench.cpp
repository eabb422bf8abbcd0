// Throughput of our Adler-32 against zlib's adler32() on the same buffer.
// Usage: checksum_bench [megabytes] [rounds]
// Without arguments it measures a 4 MiB buffer (the encoder's read chunk,
// which stays in cache) and a 256 MiB one (bound by memory bandwidth).
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "common/checksum.h"

namespace {

template <typename F>
double bestSeconds(int rounds, F f) {
  double best = 1e9;
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

}  // namespace

int measure(size_t megabytes, int rounds) {
  std::vector<uint8_t> data(megabytes << 20);
  std::mt19937_64 rng(42);
  for (size_t i = 0; i + 8 <= data.size(); i += 8) {
    const uint64_t v = rng();
    std::copy_n(reinterpret_cast<const uint8_t*>(&v), 8, data.data() + i);
  }

  uint32_t ours = 0, theirs = 0, portable = 0;
  const double tOurs = bestSeconds(rounds, [&] { ours = plenvok::adler32Update(1, data.data(), data.size()); });
  const double tPortable =
      bestSeconds(rounds, [&] { portable = plenvok::adler32UpdatePortable(1, data.data(), data.size()); });
  const double tZlib = bestSeconds(rounds, [&] {
    // zlib takes 32-bit lengths: feed it in 1 GiB pieces like any caller would.
    uLong a = adler32(0L, Z_NULL, 0);
    for (size_t at = 0; at < data.size(); at += 1u << 30)
      a = adler32(a, data.data() + at, static_cast<uInt>(std::min<size_t>(1u << 30, data.size() - at)));
    theirs = static_cast<uint32_t>(a);
  });
  if (ours != theirs || portable != theirs) {
    std::fprintf(stderr, "checksum mismatch: ours %08x, portable %08x, zlib %08x\n", ours, portable, theirs);
    return 1;
  }
  const double gb = double(data.size()) / 1e9;
  std::printf("Adler-32 over %zu MiB, best of %d rounds\n", megabytes, rounds);
  std::printf("  %-18s %8.2f GB/s\n", "plenvok", gb / tOurs);
  std::printf("  %-18s %8.2f GB/s\n", "plenvok portable", gb / tPortable);
  std::printf("  %-18s %8.2f GB/s\n", "zlib adler32", gb / tZlib);
  std::printf("  ratio plenvok / zlib: %.1fx\n", tZlib / tOurs);
  return 0;
}

int main(int argc, char** argv) {
  if (argc > 1) return measure(std::strtoul(argv[1], nullptr, 10), argc > 2 ? std::atoi(argv[2]) : 7);
  return measure(4, 50) | measure(256, 5);
}
