// Writes a deterministic pair of files to encode: an old file of SIZE
// pseudo-random bytes and a new version of it.
//   make_pair [--shifted] [--edits N] [--seed N] OLD NEW SIZE
// SIZE is in megabytes, or with a K suffix in kilobytes.
//   edited (default): the old file has repeated stretches, like a build
//     output (so an index sees duplicate blocks too); the new one is a copy
//     with small scattered edits (replaced, inserted and deleted runs of 1
//     to 256 bytes), 4000 unless --edits says otherwise.
//   --shifted: edits at random positions, each inserting 16 to 4,095 random
//     bytes and deleting 0 to 4,095 bytes, so that the data after an edit
//     shifts; about 1.3 edits per megabyte. Both files are streamed, so a
//     pair of gigabytes needs little memory.
// Each form has its own default seed; --seed gives another series (a
// different old file: `make_pair --seed 2 other.bin /dev/null 400K` writes
// an unrelated file).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

void fill(std::mt19937_64& rng, std::vector<uint8_t>& out) {
  for (size_t i = 0; i < out.size(); i += 8) {
    const uint64_t v = rng();
    for (size_t k = 0; k < 8 && i + k < out.size(); ++k) out[i + k] = uint8_t(v >> (8 * k));
  }
}

bool put(FILE* f, const uint8_t* bytes, size_t n) { return std::fwrite(bytes, 1, n, f) == n; }

bool writeEdited(FILE* s, FILE* t, size_t size, size_t edits, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<uint8_t> source(size);
  fill(rng, source);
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
  return put(s, source.data(), source.size()) && put(t, target.data(), target.size());
}

bool writeShifted(FILE* s, FILE* t, uint64_t size, uint64_t edits, uint64_t seed) {
  constexpr size_t kPiece = size_t(1) << 22;
  std::mt19937_64 rng(seed);
  std::vector<uint8_t> buffer(kPiece);
  bool ok = true;
  for (uint64_t done = 0; ok && done < size; done += kPiece) {
    const size_t n = size_t(std::min<uint64_t>(kPiece, size - done));
    buffer.resize(n);
    fill(rng, buffer);
    ok = put(s, buffer.data(), n);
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
      ok = std::fread(buffer.data(), 1, n, s) == n && put(t, buffer.data(), n);
      copied += n;
    }
  };
  for (uint64_t a : at) {
    if (!ok) break;
    copyUpTo(std::max(a, copied));
    buffer.resize(16 + size_t(rng() % (4096 - 16)));
    fill(rng, buffer);
    ok = put(t, buffer.data(), buffer.size());
    const uint64_t deleted = std::min<uint64_t>(rng() % 4096, size - copied);
    copied += deleted;
    ok = ok && std::fseek(s, long(copied), SEEK_SET) == 0;
  }
  copyUpTo(size);
  return ok;
}

int usage() {
  std::fprintf(stderr, "usage: make_pair [--shifted] [--edits N] [--seed N] OLD NEW SIZE (megabytes, or with K kilobytes)\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool shifted = false;
  std::optional<uint64_t> edits, seed;
  std::vector<const char*> files;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--shifted")) shifted = true;
    else if (!std::strcmp(argv[i], "--edits") && i + 1 < argc) edits = std::strtoull(argv[++i], nullptr, 10);
    else if (!std::strcmp(argv[i], "--seed") && i + 1 < argc) seed = std::strtoull(argv[++i], nullptr, 10);
    else if (argv[i][0] == '-' && argv[i][1]) return usage();
    else files.push_back(argv[i]);
  }
  if (files.size() != 3) return usage();
  char* end = nullptr;
  const uint64_t count = std::strtoull(files[2], &end, 10);
  const bool kilobytes = *end == 'K' || *end == 'k';
  const uint64_t size = count << (kilobytes ? 10 : 20);
  if (size == 0 || size >= (uint64_t(1) << 32) || (*end && !kilobytes)) {
    std::fprintf(stderr, "make_pair: SIZE must be 1 to 4095 megabytes, or kilobytes with a K\n");
    return 2;
  }

  FILE* s = std::fopen(files[0], "wb+");
  FILE* t = std::fopen(files[1], "wb");
  bool ok = s && t;
  if (ok && shifted)
    ok = writeShifted(s, t, size, edits.value_or((count * 13 + 5) / 10 >> (kilobytes ? 10 : 0)), seed.value_or(0x5EED20));
  else if (ok)
    ok = writeEdited(s, t, size_t(size), size_t(edits.value_or(4000)), seed.value_or(20260101));
  if (!ok || (s && std::fclose(s)) || (t && std::fclose(t))) {
    std::fprintf(stderr, "make_pair: could not write %s and %s\n", files[0], files[1]);
    return 1;
  }
  return 0;
}
