// Writes a deterministic pair of product folders to make a patch set of:
// an old folder of about SIZE and a new version of it.
//   make_folder [--seed N] OLD NEW SIZE
// SIZE is in megabytes, or with a K suffix in kilobytes. The old folder
// holds about three files per megabyte (at least 20) in folders up to four
// deep, from 1 KiB to a few large ones of a twentieth of SIZE each; their
// bytes are random stretches and repeats of earlier ones, as in build
// output. In the new folder about a fifth of the files are edited (runs of
// 16 to 4,095 random bytes inserted and of up to 4,095 deleted, about 1.3
// edits per megabyte, so that the data after an edit shifts), 3% are
// removed, 2% moved to another folder, and 3% more files are added.
// Files are streamed, so that a folder of gigabytes needs little memory.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
constexpr size_t kBlock = 64 * 1024;

void randomFill(std::mt19937_64& rng, uint8_t* out, size_t n) {
  for (size_t i = 0; i < n; i += 8) {
    const uint64_t v = rng();
    for (size_t k = 0; k < 8 && i + k < n; ++k) out[i + k] = uint8_t(v >> (8 * k));
  }
}

// The content of file `index`: blocks that are random or repeat one of a
// few earlier blocks of the file.
bool writeContent(const fs::path& path, uint64_t size, uint64_t seed) {
  FILE* f = std::fopen(path.string().c_str(), "wb");
  if (!f) return false;
  std::mt19937_64 rng(seed);
  std::vector<std::vector<uint8_t>> pool;
  std::vector<uint8_t> block(kBlock);
  bool ok = true;
  for (uint64_t left = size; left > 0 && ok;) {
    const size_t n = size_t(std::min<uint64_t>(left, kBlock));
    if (!pool.empty() && rng() % 2) {
      block = pool[rng() % pool.size()];
    } else {
      randomFill(rng, block.data(), kBlock);
      if (pool.size() < 8) pool.push_back(block);
    }
    ok = std::fwrite(block.data(), 1, n, f) == n;
    left -= n;
  }
  return std::fclose(f) == 0 && ok;
}

// A copy of `from` with shifting edits.
bool writeEdited(const fs::path& from, const fs::path& to, uint64_t seed) {
  FILE* in = std::fopen(from.string().c_str(), "rb");
  FILE* out = std::fopen(to.string().c_str(), "wb");
  if (!in || !out) return false;
  std::mt19937_64 rng(seed);
  const uint64_t size = fs::file_size(from);
  const uint64_t edits = std::max<uint64_t>(1, size * 13 / (10 << 20));
  std::vector<uint64_t> at(edits);
  for (uint64_t& a : at) a = size ? rng() % size : 0;
  std::sort(at.begin(), at.end());
  std::vector<uint8_t> buffer(kBlock), noise(4096);
  uint64_t position = 0;
  bool ok = true;
  auto copy = [&](uint64_t n) {
    while (n > 0 && ok) {
      const size_t k = size_t(std::min<uint64_t>(n, kBlock));
      const size_t got = std::fread(buffer.data(), 1, k, in);
      ok = got == k && std::fwrite(buffer.data(), 1, k, out) == k;
      n -= k;
      position += k;
    }
  };
  for (uint64_t a : at) {
    if (a < position) continue;
    copy(a - position);
    const size_t inserted = 16 + rng() % 4080;
    randomFill(rng, noise.data(), inserted);
    ok = ok && std::fwrite(noise.data(), 1, inserted, out) == inserted;
    const uint64_t deleted = std::min<uint64_t>(rng() % 4096, size - position);
    ok = ok && std::fseek(in, long(deleted), SEEK_CUR) == 0;
    position += deleted;
  }
  copy(size - position);
  return std::fclose(in) == 0 && std::fclose(out) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t seed = 1;
  int i = 1;
  if (i + 1 < argc && !std::strcmp(argv[i], "--seed")) seed = std::strtoull(argv[i + 1], nullptr, 10), i += 2;
  if (argc - i != 3) {
    std::fprintf(stderr, "usage: make_folder [--seed N] OLD NEW SIZE (megabytes, or with K kilobytes)\n");
    return 2;
  }
  const fs::path oldRoot = argv[i], newRoot = argv[i + 1];
  const std::string sizeText = argv[i + 2];
  const uint64_t total = std::strtoull(sizeText.c_str(), nullptr, 10) * (sizeText.back() == 'K' ? 1024 : 1 << 20);
  std::mt19937_64 rng(seed);

  // Folders, and files spread over them.
  std::vector<fs::path> folders{""};
  for (int k = 0; k < 40; ++k)
    folders.push_back(folders[rng() % folders.size()] / ("folder-" + std::to_string(k)));
  const size_t count = std::max<uint64_t>(20, total / (1 << 20) * 3);
  struct File {
    fs::path path;
    uint64_t size;
  };
  std::vector<File> files;
  uint64_t sum = 0;
  for (size_t k = 0; k < count; ++k) {
    const uint64_t size = k < 4 ? total / 20 : uint64_t(1024) << (rng() % 9);
    files.push_back({folders[rng() % folders.size()] / ("file-" + std::to_string(k) + ".bin"), size});
    sum += size;
  }
  // The rest of the size in mid-sized files.
  for (size_t k = count; sum < total; ++k) {
    const uint64_t size = std::min<uint64_t>(total - sum, uint64_t(256) << 10 << (rng() % 4));
    files.push_back({folders[rng() % folders.size()] / ("file-" + std::to_string(k) + ".bin"), size});
    sum += size;
  }

  for (const fs::path& folder : folders) {
    fs::create_directories(oldRoot / folder);
    fs::create_directories(newRoot / folder);
  }
  fs::create_directories(newRoot / "added");
  for (size_t k = 0; k < files.size(); ++k) {
    const File& file = files[k];
    if (!writeContent(oldRoot / file.path, file.size, seed * 1000003 + k)) return 1;
    const unsigned roll = unsigned(rng() % 100);
    if (roll < 3) continue;  // removed
    const fs::path moved = roll < 5 ? folders[rng() % folders.size()] / ("moved-" + file.path.filename().string())
                                    : file.path;
    const bool ok = roll >= 5 && roll < 25 ? writeEdited(oldRoot / file.path, newRoot / moved, seed + k)
                                           : fs::copy_file(oldRoot / file.path, newRoot / moved);
    if (!ok) return 1;
  }
  for (size_t k = 0; k < files.size() * 3 / 100 + 1; ++k)
    if (!writeContent(newRoot / "added" / ("new-" + std::to_string(k) + ".bin"), uint64_t(4096) << (rng() % 8),
                      seed * 7919 + k))
      return 1;
  return 0;
}
