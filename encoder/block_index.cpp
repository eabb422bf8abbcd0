#include "block_index.h"

#include <algorithm>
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
  return heads_.allocate(buckets) && occupied_.allocate(buckets / 64 + 1);
}

template <unsigned kHashBits, unsigned kCompareBytes>
template <typename Key, typename Batch>
inline void BlockIndex<kHashBits, kCompareBytes>::forEachBatch(Key key, const BlockRange& range, Batch batch) const {
  const uint8_t* const file = file_;
  constexpr unsigned shift = kKeyBits;
  const uint32_t firstBucket = range.firstBucket, buckets = range.endBucket - range.firstBucket;
  const uint64_t blocksPerChunk = chunkSize_ / 16, firstBlock = range.firstBlock;
  uint64_t block = range.endBlock;
  // Blocks from the last one down to the next one that ends a chunk (which is left out).
  uint64_t toChunkEnd = block % blocksPerChunk;
  constexpr size_t kBatch = 512;
  Pending pending[kBatch];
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
      pending[n] = {uint32_t(block), crc};
      n += (crc >> shift) - firstBucket < buckets;
    }
    batch(pending, n);
  }
}

template <unsigned kHashBits, unsigned kCompareBytes>
template <typename Key>
inline void BlockIndex<kHashBits, kCompareBytes>::countWith(Key key, const BlockRange& range) {
  uint32_t* const counts = counts_.get();
  constexpr size_t kAhead = 32;
  forEachBatch(key, range, [&](const Pending* pending, size_t n) {
    for (size_t i = 0; i < n && i < kAhead; ++i) prefetchLine(counts + (pending[i].crc >> kKeyBits));
    for (size_t i = 0; i < n; ++i) {
      if (i + kAhead < n) prefetchLine(counts + (pending[i + kAhead].crc >> kKeyBits));
      ++counts[pending[i].crc >> kKeyBits];
    }
  });
}

template <unsigned kHashBits, unsigned kCompareBytes>
template <typename Key>
inline void BlockIndex<kHashBits, kCompareBytes>::fillWith(Key key, const BlockRange& range) {
  if (!filterWords_)
    fillBuckets<Layout::Sparse>(key, range);
  else if (stride_ == 2)
    fillBuckets<Layout::OneFilterWord>(key, range);
  else
    fillBuckets<Layout::FilterWords>(key, range);
}

template <unsigned kHashBits, unsigned kCompareBytes>
template <typename BlockIndex<kHashBits, kCompareBytes>::Layout kLayout, typename Key>
inline void BlockIndex<kHashBits, kCompareBytes>::fillBuckets(Key key, const BlockRange& range) {
  constexpr bool kDense = kLayout != Layout::Sparse, kOneWord = kLayout == Layout::OneFilterWord;
  // Locals rather than members in the loop: the stores through the tables
  // would otherwise make the compiler reload every member for every block.
  // The loop is compiled for each layout, so that the common ones carry
  // none of the general layout's work.
  const uint8_t* const file = file_;
  uint64_t* const heads = heads_.get();
  const size_t stride = kOneWord ? 2 : kDense ? stride_ : 1;
  const uint32_t filterWords = kOneWord ? 1 : kDense ? filterWords_ : 0;
  const bool marksRepeats = marksRepeatedKeys_;
  uint64_t* const occupied = occupied_.get();
  uint32_t* const entries = entries_.get();
  uint64_t added = 0, repeats = 0;

  // Whether the block at `data` repeats the bucket's first block so far,
  // `first`: same key and same leading bytes.
  auto repeatedBy = [&](const uint8_t* data, uint32_t crc, uint32_t first) {
    const uint8_t* other = file + positionOf(first);
    return key(other) == crc && std::memcmp(other, data, kCompareBytes) == 0;
  };

  // Each bucket's record is prefetched 64 blocks ahead, far enough to cover
  // a memory access (when two threads fill the two halves of the buckets, a
  // batch holds about 256 of them), and the entry a block will take 16
  // ahead, from the record by then likely cached.
  constexpr size_t kAhead = 64, kEntryAhead = 16;
  forEachBatch(key, range, [&](const Pending* pending, size_t n) {
    // The bucket's record, and the filter word the block sets when it
    // lies in another cache line.
    auto prefetch = [&](const Pending& p) {
      uint64_t* const words = heads + size_t(p.crc >> kKeyBits) * stride;
      prefetchLine(words);
      if constexpr (kDense && !kOneWord) {
        const uint64_t* const word =
            words + 1 + filterWordOf(filterHash(load32(file + 16 * uint64_t(p.block))), filterWords);
        if ((reinterpret_cast<uintptr_t>(word) ^ reinterpret_cast<uintptr_t>(words)) >= 64) prefetchLine(word);
      }
    };
    auto prefetchEntry = [&](const Pending& p) {
      const uint32_t first = uint32_t(heads[size_t(p.crc >> kKeyBits) * stride]);
      prefetchLine(entries + (first ? first - 1 : 0));
    };
    for (size_t i = 0; i < n && i < kAhead; ++i) prefetch(pending[i]);
    for (size_t i = 0; i < n && i < kEntryAhead; ++i) prefetchEntry(pending[i]);
    for (size_t i = 0; i < n; ++i) {
      if (i + kAhead < n) prefetch(pending[i + kAhead]);
      if (i + kEntryAhead < n) prefetchEntry(pending[i + kEntryAhead]);
      const uint32_t b = pending[i].block, crc = pending[i].crc;
      const uint32_t bucket = crc >> kKeyBits;
      const uint8_t* const data = file + 16 * uint64_t(b);
      uint64_t* const headWords = heads + size_t(bucket) * stride;
      const uint64_t head = headWords[0];
      uint32_t first = uint32_t(head);
      const uint32_t leading = load32(data);
      const Digest d = digest(leading, filterWords);
      // The bucket's first block so far repeats this one: this one takes
      // its place (the block after it differs from it, hence from this
      // block too). Every block sets filter bits of the head: a bucket
      // without any holds no block yet.
      if ((head & kHeadFilterBits) && (head & kCountBits) == d.sketch && repeatedBy(data, crc, entries[first])) {
        ++repeats;
      } else {
        --first;
        ++added;
      }
      entries[first] = entryOf(b, leading);
      headWords[0] = first | d.sketch | ((head & kHeadFilterBits) | d.headBits);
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
  });
  entryCount_ += added;
  repeats_ += repeats;
}

#if PLENVOK_HAVE_CRC32C_INSTRUCTION
template <unsigned kHashBits, unsigned kCompareBytes>
void BlockIndex<kHashBits, kCompareBytes>::countWithInstruction(const BlockRange& range) {
  countWith(InstructionHash{}, range);
}
template <unsigned kHashBits, unsigned kCompareBytes>
void BlockIndex<kHashBits, kCompareBytes>::fillWithInstruction(const BlockRange& range) {
  fillWith(InstructionHash{}, range);
}
#endif

template <unsigned kHashBits, unsigned kCompareBytes>
bool BlockIndex<kHashBits, kCompareBytes>::attach(const uint8_t* file, uint64_t size, uint64_t chunkSize) {
  file_ = file;
  size_ = size;
  chunkSize_ = chunkSize;
  // The file's blocks lie below size - 16.
  blocks_ = size > 16 ? (size - 17) / 16 + 1 : 0;
  const size_t blocks = size_t(size / 16 + 1), buckets = size_t(1) << kHashBits;
  if (blocks >= buckets) {
    filterWords_ = uint32_t((blocks + kBlocksPerFilterWord * buckets - 1) / (kBlocksPerFilterWord * buckets));
    stride_ = 1 + filterWords_ + (marksRepeatedKeys_ ? 1 : 0);
    if (!heads_.allocate(stride_ * buckets)) return false;
    std::memset(occupied_.get(), 0xFF, (buckets / 64 + 1) * sizeof(uint64_t));
  }
  halvesFinished_ = 0;
  return entries_.allocate(size_t(blocks_)) && counts_.allocate(buckets);
}

template <unsigned kHashBits, unsigned kCompareBytes>
auto BlockIndex<kHashBits, kCompareBytes>::rangeOf(Buckets which, uint64_t begin, uint64_t end) const -> BlockRange {
  constexpr uint32_t kHalf = uint32_t(1) << (kHashBits - 1);
  return {which == Buckets::UpperHalf ? kHalf : 0, which == Buckets::LowerHalf ? kHalf : 2 * kHalf,
          std::min(blocks_, (begin + 15) / 16), std::min(blocks_, (end + 15) / 16)};
}

template <unsigned kHashBits, unsigned kCompareBytes>
void BlockIndex<kHashBits, kCompareBytes>::place(const BlockRange& range) {
  constexpr uint32_t kHalf = uint32_t(1) << (kHashBits - 1);
  uint32_t* const counts = counts_.get();
  uint64_t* const heads = heads_.get();
  // The lower half's ranges from the array's start, the upper half's from its end down.
  uint32_t end = 0;
  for (uint32_t bucket = range.firstBucket; bucket < std::min(range.endBucket, kHalf); ++bucket) {
    end += counts[bucket];
    counts[bucket] = end;
    heads[size_t(bucket) * stride_] = end;
  }
  end = uint32_t(blocks_);
  for (uint32_t bucket = range.endBucket; bucket-- > std::max(range.firstBucket, kHalf);) {
    const uint32_t count = counts[bucket];
    counts[bucket] = end;
    heads[size_t(bucket) * stride_] = end;
    end -= count;
  }
}

template <unsigned kHashBits, unsigned kCompareBytes>
void BlockIndex<kHashBits, kCompareBytes>::finish(const BlockRange& range) {
  const uint32_t* const counts = counts_.get();
  uint64_t* const heads = heads_.get();
  for (uint32_t bucket = range.firstBucket; bucket < range.endBucket; ++bucket) {
    uint64_t& head = heads[size_t(bucket) * stride_];
    const uint32_t first = uint32_t(head), count = counts[bucket] - first;
    head = first | (uint64_t(std::min<uint32_t>(count, 0xFFFF)) << kCountShift) | (head & kHeadFilterBits);
  }
  const int halves = range.endBucket - range.firstBucket == (uint32_t(1) << kHashBits) ? 2 : 1;
  if (halvesFinished_.fetch_add(halves) + halves == 2) counts_.reset();
}

template <unsigned kHashBits, unsigned kCompareBytes>
void BlockIndex<kHashBits, kCompareBytes>::count(Buckets which, uint64_t begin, uint64_t end) {
  const BlockRange range = rangeOf(which, begin, end);
  if (range.firstBlock < range.endBlock) {
#if PLENVOK_HAVE_CRC32C_INSTRUCTION
    if (blockHashInstructionAvailable())
      countWithInstruction(range);
    else
#endif
      countWith(PortableHash{}, range);
  }
  if (begin == 0) place(range);
}

template <unsigned kHashBits, unsigned kCompareBytes>
void BlockIndex<kHashBits, kCompareBytes>::fill(Buckets which, uint64_t begin, uint64_t end) {
  const BlockRange range = rangeOf(which, begin, end);
  if (range.firstBlock < range.endBlock) {
#if PLENVOK_HAVE_CRC32C_INSTRUCTION
    if (blockHashInstructionAvailable())
      fillWithInstruction(range);
    else
#endif
      fillWith(PortableHash{}, range);
  }
  if (begin == 0) finish(range);
}

template class BlockIndex<21, 8>;
template class BlockIndex<20, 4>;

}  // namespace plenvok
