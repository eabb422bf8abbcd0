#include "block_index.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace plenvok {
namespace {
uint32_t load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
}  // namespace

template <unsigned kHashBits, unsigned kCompareBytes>
bool BlockIndex<kHashBits, kCompareBytes>::allocate() {
  const size_t buckets = size_t(1) << kHashBits;
  const bool wasSparse = heads_ && occupied_ && !filterWords_;
  filterWords_ = 0;
  stride_ = 1;
  recordsStraddleLines_ = false;
  repeats_ = 0;
  entryCount_ = 0;
  if (wasSparse) {
    // The heads a sparse index wrote are those of its occupied buckets:
    // emptying them costs far less than zeroing the whole array again.
    uint64_t* const occupied = occupied_.get();
    uint64_t* const heads = heads_.get();
    for (size_t w = 0; w < buckets / 64 + 1; ++w) {
      if (!occupied[w]) continue;
      for (uint64_t bits = occupied[w]; bits; bits &= bits - 1) heads[w * 64 + size_t(std::countr_zero(bits))] = 0;
      occupied[w] = 0;
    }
    return true;
  }
  return heads_.allocate(buckets) && occupied_.allocate(buckets / 64 + 1);
}

template <unsigned kHashBits, unsigned kCompareBytes>
template <typename Key>
inline void BlockIndex<kHashBits, kCompareBytes>::linkWith(Key key, const LinkRange& range) {
  if (!filterWords_)
    linkBlocks<Layout::Sparse>(key, range);
  else if (stride_ == 2)
    linkBlocks<Layout::OneFilterWord>(key, range);
  else
    linkBlocks<Layout::FilterWords>(key, range);
}

template <unsigned kHashBits, unsigned kCompareBytes>
template <typename BlockIndex<kHashBits, kCompareBytes>::Layout kLayout, typename Key>
inline void BlockIndex<kHashBits, kCompareBytes>::linkBlocks(Key key, const LinkRange& range) {
  constexpr bool kDense = kLayout != Layout::Sparse, kOneWord = kLayout == Layout::OneFilterWord;
  // Locals rather than members in the loop: the stores through the tables
  // would otherwise make the compiler reload every member for every block.
  // The loop is compiled for each layout, so that the common ones carry
  // none of the general layout's work, and its batch holds 8 bytes a block:
  // linking is a large part of an encoding, and a third word per block
  // would cost most of what the batch saves.
  const uint8_t* const file = file_;
  uint64_t* const heads = heads_.get();
  const size_t stride = kOneWord ? 2 : kDense ? stride_ : 1;
  const uint32_t filterWords = kOneWord ? 1 : kDense ? filterWords_ : 0;
  const bool marksRepeats = marksRepeatedKeys_, straddles = recordsStraddleLines_;
  uint64_t* const occupied = occupied_.get();
  uint32_t* const next = next_.get();
  constexpr unsigned shift = kKeyBits;
  const uint32_t firstBucket = range.firstBucket, buckets = range.endBucket - range.firstBucket;
  const uint64_t blocksPerChunk = chunkSize_ / 16, firstBlock = range.firstBlock;
  uint64_t block = range.endBlock;
  // Blocks from the last one down to the next one that ends a chunk (which is left out).
  uint64_t toChunkEnd = block % blocksPerChunk;
  uint64_t entries = 0, repeats = 0;

  // Whether the block at `data` repeats the block that comes next in its
  // bucket, `following`: same key and same leading bytes.
  auto repeatedBy = [&](const uint8_t* data, uint32_t crc, uint32_t following) {
    const uint8_t* next = file + positionOf(following);
    return key(next) == crc && std::memcmp(next, data, kCompareBytes) == 0;
  };

  // Batches of blocks, from the end backwards: first the keys of those in
  // the buckets linked here, then the links, each head prefetched 64
  // linked blocks ahead, far enough to cover a memory access (when two
  // threads link the two halves of the buckets, a batch holds about 256 of
  // them).
  struct Pending {
    uint32_t block;
    uint32_t crc;
  };
  constexpr size_t kBatch = 512, kAhead = 64;
  Pending batch[kBatch];
  while (block > firstBlock) {
    size_t n = 0;
    for (size_t k = 0; k < kBatch && block > firstBlock; ++k) {
      --block;
      if (toChunkEnd-- == 0) {
        toChunkEnd = blocksPerChunk - 1;
        continue;
      }
      // The file is read backwards, which the processor's own prefetching
      // follows poorly: ask for it 4 KiB ahead.
      if ((block & 3) == 0 && block >= firstBlock + 256) prefetchLine(file + 16 * (block - 256));
      const uint32_t crc = key(file + 16 * block);
      batch[n] = {uint32_t(block), crc};
      n += (crc >> shift) - firstBucket < buckets;
    }
    // The bucket's record, and the filter word the block sets when it
    // lies in another cache line.
    auto prefetch = [&](const Pending& p) {
      uint64_t* const words = heads + size_t(p.crc >> shift) * stride;
      prefetchLine(words);
      if (kDense && !kOneWord && straddles) {
        const uint64_t* const word =
            words + 1 + filterWordOf(filterHash(load32(file + 16 * uint64_t(p.block))), filterWords);
        if ((reinterpret_cast<uintptr_t>(word) ^ reinterpret_cast<uintptr_t>(words)) >= 64) prefetchLine(word);
      }
    };
    for (size_t i = 0; i < n && i < kAhead; ++i) prefetch(batch[i]);
    for (size_t i = 0; i < n; ++i) {
      if (i + kAhead < n) prefetch(batch[i + kAhead]);
      const uint32_t b = batch[i].block, crc = batch[i].crc;
      const uint32_t bucket = crc >> shift;
      const uint8_t* const data = file + 16 * uint64_t(b);
      uint64_t* const headWords = heads + size_t(bucket) * stride;
      const uint64_t head = headWords[0];
      const uint32_t link = uint32_t(head);  // the bucket's current first block becomes this block's next
      const uint32_t leading = load32(data);
      const Digest d = digest(leading, filterWords);
      uint32_t following = link;
      // The bucket's next block repeats this one: it leaves the chain (its
      // own successor differs from it, hence from this block too).
      if ((head & kSketchBits) == d.sketch && link && repeatedBy(data, crc, link)) {
        following = next[blockOf(link)];
        ++repeats;
      } else {
        ++entries;
      }
      next[b] = following;
      headWords[0] = (linkTo(b, leading) | (following ? 0 : kLast)) | d.sketch | ((head & kHeadFilterBits) | d.headBits);
      if constexpr (kOneWord) {
        headWords[1] |= d.filterBits;
      } else if constexpr (kDense) {
        uint64_t& word = headWords[1 + d.filterWord];
        if (marksRepeats && (word & d.filterBits) == d.filterBits) headWords[1 + filterWords] |= d.filterBits;
        word |= d.filterBits;
      }
      else
        occupied[bucket >> 6] |= uint64_t(1) << (bucket & 63);
    }
  }
  entryCount_ += entries;
  repeats_ += repeats;
}

#if PLENVOK_HAVE_CRC32C_INSTRUCTION
template <unsigned kHashBits, unsigned kCompareBytes>
void BlockIndex<kHashBits, kCompareBytes>::linkWithInstruction(const LinkRange& range) {
  linkWith(InstructionHash{}, range);
}
#endif

template <unsigned kHashBits, unsigned kCompareBytes>
bool BlockIndex<kHashBits, kCompareBytes>::attach(const uint8_t* file, uint64_t size, uint64_t chunkSize) {
  file_ = file;
  size_ = size;
  chunkSize_ = chunkSize;
  const size_t blocks = size_t(size / 16 + 1);
  const size_t buckets = size_t(1) << kHashBits;
  if (blocks >= buckets) {
    filterWords_ = uint32_t((blocks + kBlocksPerFilterWord * buckets - 1) / (kBlocksPerFilterWord * buckets));
    stride_ = 1 + filterWords_ + (marksRepeatedKeys_ ? 1 : 0);
    if (!heads_.allocate(stride_ * buckets)) return false;
    recordsStraddleLines_ =
        64 % (stride_ * sizeof(uint64_t)) != 0 || reinterpret_cast<uintptr_t>(heads_.get()) % 64 != 0;
    std::memset(occupied_.get(), 0xFF, (buckets / 64 + 1) * sizeof(uint64_t));
  }
  return next_.allocate(blocks);
}

template <unsigned kHashBits, unsigned kCompareBytes>
auto BlockIndex<kHashBits, kCompareBytes>::rangeOf(Buckets which, uint64_t begin, uint64_t end) const -> LinkRange {
  constexpr uint32_t kHalf = uint32_t(1) << (kHashBits - 1);
  // The file's blocks lie below size - 16.
  const uint64_t blocks = size_ > 16 ? (size_ - 17) / 16 + 1 : 0;
  return {which == Buckets::UpperHalf ? kHalf : 0, which == Buckets::LowerHalf ? kHalf : 2 * kHalf,
          std::min(blocks, (begin + 15) / 16), std::min(blocks, (end + 15) / 16)};
}

template <unsigned kHashBits, unsigned kCompareBytes>
void BlockIndex<kHashBits, kCompareBytes>::link(Buckets which, uint64_t begin, uint64_t end) {
  const LinkRange range = rangeOf(which, begin, end);
  if (range.firstBlock >= range.endBlock) return;
#if PLENVOK_HAVE_CRC32C_INSTRUCTION
  if (blockHashInstructionAvailable()) return linkWithInstruction(range);
#endif
  linkWith(PortableHash{}, range);
}

template class BlockIndex<21, 8>;
template class BlockIndex<20, 4>;

}  // namespace plenvok
