// The encoding benchmark's floor: what this machine charges for the work
// that indexing a file block by block cannot avoid, whatever the code that
// does it. For an engine and a pair of files it times, on two threads:
//   - mapping the indexed files in (the search reads them at random);
//   - backing the index's memory: 4 bytes per 16-byte block and a record
//     per bucket, fresh from the system, as the encoder gets it;
//   - one update of a random cache line of the bucket records per block,
//     prefetched well ahead (a bucket's record is far larger than the caches
//     at these sizes, and the blocks come in file order);
//   - for the standard engine, reading the target once.
// No hashing, no searching and no output: the sum of these times is less
// than any encoder that indexes every block could take here.
// Usage: index_floor standard|thalvex SOURCE TARGET
// Prints the parts and, last, their sum in seconds.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "common/platform/binary_file.h"
#include "common/platform/file_mapping.h"
#include "encoder/file_chunks.h"
#include "encoder/large_array.h"

namespace {

// `work(half)` on two threads, half 0 and half 1; returns the seconds taken.
double onTwoThreads(const std::function<void(int half)>& work) {
  const auto start = std::chrono::steady_clock::now();
  std::thread other(work, 1);
  work(0);
  other.join();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The index of a file of `size` bytes: as many buckets as the encoder's
// index of that kind, records as wide as its dense ones.
struct IndexShape {
  uint64_t blocks;
  uint64_t buckets;
  uint64_t recordBytes;
};

IndexShape shapeOf(uint64_t size, unsigned hashBits, bool marksWord) {
  const uint64_t blocks = size / 16 + 1, buckets = uint64_t(1) << hashBits;
  uint64_t words = 1;
  if (blocks >= buckets) words += (blocks + 8 * buckets - 1) / (8 * buckets) + (marksWord ? 1 : 0);
  return {blocks, buckets, words * 8};
}

struct Floor {
  double mapIn = 0, fresh = 0, updates = 0, read = 0;
  double total() const { return mapIn + fresh + updates + read; }
};

void mapIn(const plenvok::FileMapping& file, Floor& floor) {
  floor.mapIn += onTwoThreads([&](int half) {
    const uint64_t mid = file.size() / 2 / 4096 * 4096;
    half == 0 ? file.mapIn(0, mid) : file.mapIn(mid, file.size() - mid);
  });
}

// An index's memory, held until the end as the encoder holds it.
struct IndexMemory {
  plenvok::LargeArray<uint32_t> links;  // one per block
  plenvok::LargeArray<uint8_t> records;
};

// Backs the index's memory, then updates one line of its records per block.
bool index(const IndexShape& shape, IndexMemory& memory, Floor& floor) {
  const size_t linkBytes = shape.blocks * 4, recordBytes = shape.buckets * shape.recordBytes;
  if (!memory.links.allocate(shape.blocks) || !memory.records.allocate(recordBytes)) return false;
  uint8_t* const links = reinterpret_cast<uint8_t*>(memory.links.get());
  uint8_t* const records = memory.records.get();
  floor.fresh += onTwoThreads([&](int half) {
    for (size_t at = half * 4096; at < linkBytes; at += 8192) links[at] = 1;
    for (size_t at = half * 4096; at < recordBytes; at += 8192) records[at] = 1;
  });
  const uint64_t lines = recordBytes / 64;
  floor.updates += onTwoThreads([&](int half) {
    // A multiplicative hash of the block number stands in for its key.
    auto lineOf = [&](uint64_t block) { return ((block * 0x9E3779B97F4A7C15u) >> 32) * lines >> 32; };
    constexpr uint64_t kAhead = 64;
    for (uint64_t block = half; block < shape.blocks; block += 2) {
      if (block + 2 * kAhead < shape.blocks) __builtin_prefetch(records + 64 * lineOf(block + 2 * kAhead), 1);
      uint64_t* const word = reinterpret_cast<uint64_t*>(records + 64 * lineOf(block));
      *word = *word * 5 + block;
    }
  });
  return true;
}

// Reads the file once, in the chunks and the buffer the standard engine reads it in.
bool readOnce(const std::string& path, Floor& floor) {
  plenvok::BinaryFile file;
  if (!file.open(plenvok::NativePath(path), plenvok::FileMode::Read)) return false;
  plenvok::FileChunks chunks(file);
  if (!chunks.ready()) return false;
  const auto start = std::chrono::steady_clock::now();
  const uint8_t* chunk;
  while (chunks.next(chunk) > 0) {
  }
  floor.read += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || (std::strcmp(argv[1], "standard") != 0 && std::strcmp(argv[1], "thalvex") != 0)) {
    std::fprintf(stderr, "usage: index_floor standard|thalvex SOURCE TARGET\n");
    return 2;
  }
  const bool thalvex = std::strcmp(argv[1], "thalvex") == 0;
  plenvok::FileMapping source, target;
  if (!source.open(plenvok::NativePath(argv[2])) || (thalvex && !target.open(plenvok::NativePath(argv[3])))) {
    std::fprintf(stderr, "index_floor: cannot map the files\n");
    return 1;
  }
  Floor floor;
  IndexMemory sourceIndex, targetIndex;
  mapIn(source, floor);
  bool done = index(shapeOf(source.size(), 21, false), sourceIndex, floor);
  if (thalvex) {
    mapIn(target, floor);
    done = done && index(shapeOf(target.size(), 20, true), targetIndex, floor);
  } else {
    done = done && readOnce(argv[3], floor);
  }
  if (!done) {
    std::fprintf(stderr, "index_floor: not enough memory or the target cannot be read\n");
    return 1;
  }
  std::printf("map-in %.3f fresh %.3f updates %.3f read %.3f total %.3f\n", floor.mapIn, floor.fresh, floor.updates,
              floor.read, floor.total());
  return 0;
}
