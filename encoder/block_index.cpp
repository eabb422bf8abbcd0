#include "block_index.h"

#include <cstring>

namespace plenvok {
namespace {
uint64_t load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
}  // namespace

template <unsigned kHashBits, unsigned kCompareBytes>
bool BlockIndex<kHashBits, kCompareBytes>::allocate() {
  const size_t buckets = size_t(1) << kHashBits;
  return heads_.allocate(buckets) && occupied_.allocate(buckets / 64 + 1);
}

template <unsigned kHashBits, unsigned kCompareBytes>
template <typename Key>
inline bool BlockIndex<kHashBits, kCompareBytes>::buildWith(Key key, const std::atomic<bool>* stop) {
  if (size_ <= 16) return true;
  // Locals rather than members in the loop: the stores through the tables
  // would otherwise make the compiler reload every member for every block.
  const uint8_t* const file = file_;
  Head* const heads = heads_.get();
  uint32_t* const next = next_.get();
  uint64_t* const occupied = occupied_.get();
  constexpr unsigned shift = kKeyBits;
  constexpr uint32_t keyMask = (uint32_t(1) << shift) - 1;
  constexpr uint32_t maxCount = (uint32_t(1) << kHashBits) - 1;  // longer chains count as this long, more than any lookup examines
  constexpr uint64_t leadingBytes = kCompareBytes == 8 ? ~uint64_t(0) : 0xFFFFFFFFu;
  const uint64_t last = (size_ - 17) / 16;  // the last block lies below size - 16
  const uint64_t blocksPerChunk = chunkSize_ / 16;
  // Blocks from `last` down to the next one that ends a chunk (which is left out).
  uint64_t toChunkEnd = (last + 1) % blocksPerChunk;
  uint64_t entries = 0, repeats = 0;

  // Keys are computed a few blocks ahead so that their heads are already on
  // the way into the cache when the blocks are linked.
  constexpr uint64_t kAhead = 16;
  uint32_t keys[kAhead];
  for (uint64_t i = 0; i <= last && i < kAhead; ++i) {
    keys[i] = key(file + 16 * (last - i));
    __builtin_prefetch(&heads[keys[i] >> shift], 1);
  }
  for (uint64_t i = 0; i <= last; ++i) {
    const uint64_t block = last - i;
    const uint32_t crc = keys[i % kAhead];
    if (i + kAhead <= last) {
      keys[i % kAhead] = key(file + 16 * (block - kAhead));
      __builtin_prefetch(&heads[keys[i % kAhead] >> shift], 1);
    }
    if ((i & 0xFFFF) == 0 && stop && *stop) return true;
    if (toChunkEnd-- == 0) {
      toChunkEnd = blocksPerChunk - 1;
      continue;
    }
    const uint32_t bucket = crc >> shift;
    Head& head = heads[bucket];
    const uint32_t keyBits = crc & keyMask;
    const uint64_t leading = load64(file + 16 * block);
    uint32_t following = head.link, count = head.keyAndCount >> shift;
    // The bucket's next block repeats this one: it leaves the chain (its
    // own successor differs from it, hence from this block too).
    if (following && (head.keyAndCount & keyMask) == keyBits && ((head.leading ^ leading) & leadingBytes) == 0) {
      following = next[following - 1];
      --count;
      ++repeats;
    } else {
      ++entries;
    }
    next[block] = following;
    count = std::min(count + 1, maxCount);
    head = {uint32_t(block + 1), keyBits | count << shift, leading};
    occupied[bucket >> 6] |= uint64_t(1) << (bucket & 63);
  }
  entryCount_ += entries;
  repeats_ += repeats;
  return true;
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
template <unsigned kHashBits, unsigned kCompareBytes>
bool BlockIndex<kHashBits, kCompareBytes>::buildWithInstruction(const std::atomic<bool>* stop) {
  return buildWith(InstructionKey{}, stop);
}
#endif

template <unsigned kHashBits, unsigned kCompareBytes>
bool BlockIndex<kHashBits, kCompareBytes>::build(const uint8_t* file, uint64_t size, uint64_t chunkSize, const std::atomic<bool>* stop) {
  file_ = file;
  size_ = size;
  chunkSize_ = chunkSize;
  if (!next_.allocate(size_t(size / 16 + 1))) return false;
#if PLENVOK_HAVE_CRC32C_INSTRUCTION
  if (blockHashInstructionAvailable()) return buildWithInstruction(stop);
#endif
  return buildWith(PortableKey{}, stop);
}

template class BlockIndex<21, 8>;
template class BlockIndex<20, 4>;

}  // namespace plenvok
