#include "block_index.h"

#include <new>

#include "common/block_hash.h"
#include <vector>

namespace plenvok {

BlockIndex::BlockIndex(unsigned hashBits, uint32_t capacity, unsigned compareBytes)
    : hashBits_(hashBits), capacity_(capacity), compareBytes_(compareBytes) {}

bool BlockIndex::reserve(uint64_t fileSize) {
  stagedCount_ = 0;
  return staged_.allocate(size_t(fileSize / 16 + 1));
}

bool BlockIndex::allocate() {
  return table_.allocate(size_t(2) << hashBits_);
}

void BlockIndex::add(const uint8_t* block16, uint32_t crc, uint32_t position) { addBlock(block16, crc, position); }

inline void BlockIndex::addBlock(const uint8_t* block16, uint32_t crc, uint32_t position) {
  const uint32_t bucket = bucketOf(crc);
  uint32_t& last = table_[2 * size_t(bucket)];
  uint32_t& countAndCrc = table_[2 * size_t(bucket) + 1];
  const uint32_t count = countAndCrc & kCountMask;
  if (count >= capacity_) return;
  const uint32_t crcLow = crc & ((1u << (32 - hashBits_)) - 1);
  Staged s;
  std::memcpy(&s.entry.word0, block16, 4);
  std::memcpy(&s.entry.word1, block16 + 4, 4);
  if (compareBytes_ < 8) s.entry.word1 = 0;
  s.entry.position = position;
  s.crc = crc;
  if (count > 0 && (countAndCrc >> 16) == crcLow) {
    const Staged& previous = staged_[last - 1];
    if (previous.crc == crc && previous.entry.word0 == s.entry.word0 && previous.entry.word1 == s.entry.word1) {
      ++repeats_;
      return;
    }
  }
  staged_[stagedCount_++] = s;
  last = uint32_t(stagedCount_);
  countAndCrc = (count + 1) | crcLow << 16;
}

template <typename Key>
inline void BlockIndex::addBlocks(const uint8_t* chunk, size_t length, uint64_t chunkPosition, Key key) {
  if (length <= 16) return;
  const size_t blocks = (length - 16 + 15) / 16;  // offsets below length - 16
  // Keys are computed a few blocks ahead so that their buckets are already
  // on the way into the cache when the blocks are added.
  constexpr size_t kAhead = 8;
  uint32_t keys[kAhead];
  for (size_t i = 0; i < blocks && i < kAhead; ++i) {
    keys[i] = key(chunk + 16 * i);
    prefetchForAdd(keys[i]);
  }
  for (size_t i = 0; i < blocks; ++i) {
    const uint32_t crc = keys[i % kAhead];
    if (i + kAhead < blocks) {
      keys[i % kAhead] = key(chunk + 16 * (i + kAhead));
      prefetchForAdd(keys[i % kAhead]);
    }
    addBlock(chunk + 16 * i, crc, uint32_t(chunkPosition + 16 * i));
  }
}

namespace {
struct PortableKey {
  uint32_t operator()(const uint8_t* block16) const { return blockHashPortable(block16); }
};
#if PLENVOK_HAVE_CRC32C_INSTRUCTION
struct InstructionKey {
  __attribute__((target("sse4.2"))) uint32_t operator()(const uint8_t* block16) const {
    return blockHashInstruction(block16);
  }
};
#endif
}  // namespace

#if PLENVOK_HAVE_CRC32C_INSTRUCTION
void BlockIndex::addChunkWithInstruction(const uint8_t* chunk, size_t length, uint64_t chunkPosition) {
  addBlocks(chunk, length, chunkPosition, InstructionKey{});
}
#endif

void BlockIndex::addChunk(const uint8_t* chunk, size_t length, uint64_t chunkPosition) {
#if PLENVOK_HAVE_CRC32C_INSTRUCTION
  if (blockHashInstructionAvailable()) return addChunkWithInstruction(chunk, length, chunkPosition);
#endif
  addBlocks(chunk, length, chunkPosition, PortableKey{});
}

bool BlockIndex::finish() {
  const size_t buckets = size_t(1) << hashBits_;
  if (!entries_.allocate(stagedCount_ + 1) || !occupied_.allocate(buckets / 64 + 1)) return false;
  // Counting sort by bucket: stable, so each bucket keeps ascending positions.
  // The bounds overwrite the per-bucket words in place: word b + 1 lies in a
  // bucket that was already read (b + 1 <= 2b for b >= 1; bucket 0's count
  // is read before word 1 is written). Word b + 1 serves as bucket b's write
  // cursor and ends as its end.
  uint32_t* const start = table_.get();
  uint32_t sum = 0;
  for (size_t word = 0; word < buckets / 64; ++word) {
    uint64_t bits = 0;
    for (size_t i = 0; i < 64; ++i) {
      const size_t b = word * 64 + i;
      const uint32_t count = start[2 * b + 1] & kCountMask;
      start[b + 1] = sum;
      bits |= uint64_t(count != 0) << i;
      sum += count;
    }
    occupied_[word] = bits;
  }
  start[0] = 0;
  table_.releaseFrom(buckets + 1);
  entryCount_ = stagedCount_;
  constexpr size_t kAhead = 16;
  const size_t n = stagedCount_;
  for (size_t i = 0; i < n; ++i) {
    if (i + kAhead < n) __builtin_prefetch(&start[bucketOf(staged_[i + kAhead].crc) + 1], 1);
    entries_[start[bucketOf(staged_[i].crc) + 1]++] = staged_[i].entry;
  }
  staged_.reset();
  bucketStart_ = start;
  return true;
}

}  // namespace plenvok
