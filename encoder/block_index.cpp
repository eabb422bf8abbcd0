#include "block_index.h"

#include <algorithm>
#include <cstring>
#ifndef ENTRY_AHEAD
#define ENTRY_AHEAD 8
#endif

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
  return records_.allocate(buckets) && occupied_.allocate(buckets / 64 + 1);
}

template <unsigned kHashBits, unsigned kCompareBytes>
template <typename Key, typename Batch>
inline void BlockIndex<kHashBits, kCompareBytes>::forEachBatch(Key key, const BlockRange& range, Batch batch) const {
  const uint8_t* const file = file_;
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
      n += (crc >> kKeyBits) - firstBucket < buckets;
    }
    batch(pending, n);
  }
}

// Both passes prefetch each block's count or record 32 blocks ahead, far enough to
// cover a memory access (when two threads take the two halves of the
// buckets, a batch holds about 256 blocks).
constexpr size_t kRecordAhead = 32, kEntryAhead = ENTRY_AHEAD;

template <unsigned kHashBits, unsigned kCompareBytes>
template <typename Key>
inline void BlockIndex<kHashBits, kCompareBytes>::countWith(Key key, const BlockRange& range) {
  uint32_t* const counts = counts_.get();
  forEachBatch(key, range, [&](const Pending* pending, size_t n) {
    for (size_t i = 0; i < n && i < kRecordAhead; ++i) prefetchLine(counts + (pending[i].crc >> kKeyBits));
    for (size_t i = 0; i < n; ++i) {
      if (i + kRecordAhead < n) prefetchLine(counts + (pending[i + kRecordAhead].crc >> kKeyBits));
      ++counts[pending[i].crc >> kKeyBits];
    }
  });
}

template <unsigned kHashBits, unsigned kCompareBytes>
template <bool kSparse, typename Key>
inline void BlockIndex<kHashBits, kCompareBytes>::fillWith(Key key, const BlockRange& range) {
  // Locals rather than members in the loop: the stores through the tables
  // would otherwise make the compiler reload every member for every block.
  const uint8_t* const file = file_;
  uint64_t* const records = records_.get();
  uint64_t* const occupied = occupied_.get();
  uint8_t* const entries = entries_.get();
  uint64_t added = 0, repeats = 0;
  // Exactly an entry's bytes: the neighbouring bytes may be another
  // thread's.
  auto entryAt = [&](uint32_t index) {
    uint64_t v = 0;
    std::memcpy(&v, entries + kEntryBytes * size_t(index), kEntryBytes);
    return v;
  };

  // The entry a block will take, from its record (by then likely cached),
  // fewer blocks ahead than the record.
  auto prefetchEntry = [&](const Pending& p) {
    const uint32_t first = uint32_t(records[p.crc >> kKeyBits]);
    prefetchForWrite(entries + kEntryBytes * size_t(first ? first - 1 : 0));
  };
  forEachBatch(key, range, [&](const Pending* pending, size_t n) {
    for (size_t i = 0; i < n && i < kRecordAhead; ++i) prefetchLine(records + (pending[i].crc >> kKeyBits));
    for (size_t i = 0; i < n && i < kEntryAhead; ++i) prefetchEntry(pending[i]);
    for (size_t i = 0; i < n; ++i) {
      if (i + kRecordAhead < n) prefetchLine(records + (pending[i + kRecordAhead].crc >> kKeyBits));
      if (i + kEntryAhead < n) prefetchEntry(pending[i + kEntryAhead]);
      const uint32_t b = pending[i].block, crc = pending[i].crc;
      const uint32_t bucket = crc >> kKeyBits;
      const uint8_t* const data = file + 16 * uint64_t(b);
      const uint64_t record = records[bucket];
      uint32_t first = uint32_t(record);
      const uint32_t leading = load32(data);
      const uint64_t sketch = sketchOf(leading);
      // The bucket's first block so far repeats this one (same key, same
      // leading bytes): this one takes its place (the block after it
      // differs from it, hence from this one too). Every block sets filter
      // bits: a bucket without any holds no block yet.
      bool repeat = false;
      if ((record & kFilterBits) && (record & kCountBits) == sketch) {
        const uint8_t* const other = file + positionOf(entryAt(first));
        repeat = key(other) == crc && std::memcmp(other, data, kCompareBytes) == 0;
      }
      if (repeat) {
        ++repeats;
      } else {
        --first;
        ++added;
      }
      const uint64_t entry = entryOf(b, leading);
      std::memcpy(entries + kEntryBytes * size_t(first), &entry, kEntryBytes);
      records[bucket] = first | sketch | (record & kFilterBits) | filterOf(leading);
      if constexpr (kSparse) occupied[bucket >> 6] |= uint64_t(1) << (bucket & 63);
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
  if (sparse_)
    fillWith<true>(InstructionHash{}, range);
  else
    fillWith<false>(InstructionHash{}, range);
}
#endif

template <unsigned kHashBits, unsigned kCompareBytes>
bool BlockIndex<kHashBits, kCompareBytes>::attach(const uint8_t* file, uint64_t size, uint64_t chunkSize) {
  file_ = file;
  size_ = size;
  chunkSize_ = chunkSize;
  // The file's blocks lie below size - 16.
  blocks_ = size > 16 ? (size - 17) / 16 + 1 : 0;
  const size_t buckets = size_t(1) << kHashBits;
  sparse_ = blocks_ < buckets;
  if (!sparse_) std::memset(occupied_.get(), 0xFF, (buckets / 64 + 1) * sizeof(uint64_t));
  halvesFinished_ = 0;
  return entries_.allocate(kEntryBytes * size_t(blocks_) + 8) && counts_.allocate(buckets);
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
  uint64_t* const records = records_.get();
  uint32_t* const counts = counts_.get();
  // The lower half's ranges from the array's start, the upper half's from its end down.
  uint32_t end = 0;
  for (uint32_t bucket = range.firstBucket; bucket < std::min(range.endBucket, kHalf); ++bucket) {
    end += counts[bucket];
    counts[bucket] = end;
    records[bucket] = end;
  }
  end = uint32_t(blocks_);
  for (uint32_t bucket = range.endBucket; bucket-- > std::max(range.firstBucket, kHalf);) {
    const uint32_t count = counts[bucket];
    counts[bucket] = end;
    records[bucket] = end;
    end -= count;
  }
}

template <unsigned kHashBits, unsigned kCompareBytes>
void BlockIndex<kHashBits, kCompareBytes>::finish(const BlockRange& range) {
  const uint32_t* const counts = counts_.get();
  uint64_t* const records = records_.get();
  for (uint32_t bucket = range.firstBucket; bucket < range.endBucket; ++bucket) {
    const uint64_t record = records[bucket];
    const uint32_t first = uint32_t(record), count = counts[bucket] - first;
    records[bucket] = first | (uint64_t(std::min<uint32_t>(count, 0xFFFF)) << kCountShift) | (record & kFilterBits);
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
        if (sparse_)
      fillWith<true>(PortableHash{}, range);
    else
      fillWith<false>(PortableHash{}, range);
  }
  if (begin == 0) finish(range);
}

template class BlockIndex<21, 8>;
template class BlockIndex<20, 4>;

}  // namespace plenvok
