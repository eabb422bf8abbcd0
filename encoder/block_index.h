// Hash index of the 16-byte blocks of a file, looked up by the CRC-32C of 16
// bytes at any position.
//
// The blocks of a file are those at positions 0, 16, 32, ... below
// (size - 16), except the block that ends exactly at the end of a chunk (the
// file is read in chunks of `chunkSize`). Each bucket (the top `kHashBits`
// bits of the CRC) holds its blocks in ascending position order and skips a
// block that repeats the one before it in the bucket (same CRC and same
// leading `kCompareBytes` bytes), so a run of identical blocks such as zero
// fill is indexed once. A lookup examines at most the first `capacity`
// blocks of a bucket.
//
// A bucket's blocks lie side by side in one array, in ascending position
// order, so that a lookup reads a few adjacent cache lines. Building takes
// two passes over the file: the first counts the blocks of each bucket,
// which places every bucket's range in the array; the second fills each
// range from its end backwards while reading the file from its end
// backwards, so that a block is one write in front of its bucket's first
// block (or over it, when that one repeats it) and every range ascends.
// The index reads the file in place (a mapping), which must outlive it.
#pragma once
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

#include "common/block_hash.h"
#include "large_array.h"

namespace plenvok {

// Asks for the cache line at `p`. Written out for x86 because the compiler
// drops __builtin_prefetch from loops it vectorizes, and the lookups of a
// bucket's filter were lost that way.
inline void prefetchLine(const void* p) {
#if defined(__SSE__) && (defined(__GNUC__) || defined(__clang__))
  asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(p)));
#else
  __builtin_prefetch(p);
#endif
}

// Asks for the cache line at `p`, to be written.
inline void prefetchForWrite(void* p) { __builtin_prefetch(p, 1); }

template <unsigned kHashBits, unsigned kCompareBytes>
class BlockIndex {
 public:
  explicit BlockIndex(uint32_t capacity) : capacity_(capacity) {}

  // Allocates the bucket records; false when memory is short.
  bool allocate();

  // Building takes three steps: attach() the file, count() its blocks,
  // then fill() the buckets, each of the last two for all buckets or for
  // the two halves of the buckets separately, which two threads may do at
  // the same time (each writes only its own buckets' records and ranges).
  enum class Buckets { All, LowerHalf, UpperHalf };
  // False when memory is short.
  bool attach(const uint8_t* file, uint64_t size, uint64_t chunkSize);
  // Count, then fill, the blocks that start in [begin, end) of the file
  // (multiples of 16 but for the file's end), for a caller that reads the
  // file a range at a time from its end backwards: the blocks past `end`
  // must have been counted (filled), and the range that begins at 0 ends
  // the counting of `which`. Every block of a half is counted before any
  // is filled.
  void count(Buckets which, uint64_t begin, uint64_t end);
  void fill(Buckets which, uint64_t begin, uint64_t end);
  // The steps for all buckets and the whole file.
  bool build(const uint8_t* file, uint64_t size, uint64_t chunkSize) {
    if (!attach(file, size, chunkSize)) return false;
    count(Buckets::All, 0, size);
    fill(Buckets::All, 0, size);
    return true;
  }

  static uint32_t bucketOf(uint32_t crc) { return crc >> kKeyBits; }
  uint32_t capacity() const { return capacity_; }

 private:
  static constexpr unsigned kKeyBits = 32 - kHashBits;  // of the key, below the bucket's

  // An entry takes 5 bytes: the block's number in the low 28 bits (enough
  // for any file below 4 GiB), then a 12-bit tag of its first 4 bytes, so
  // that a lookup reads the file only for a block that very likely starts
  // like its own position.
  static constexpr size_t kEntryBytes = 5;
  static constexpr unsigned kTagShift = 28;
  static constexpr uint64_t kBlockBits = (uint64_t(1) << kTagShift) - 1, kEntryBits = (uint64_t(1) << 40) - 1;
  static uint64_t tagOf(uint32_t leading) { return uint64_t((leading * 0x85EBCA6Bu) >> 20) << kTagShift; }
  static uint64_t entryOf(uint64_t block, uint32_t leading) { return block | tagOf(leading); }
  static uint32_t positionOf(uint64_t entry) { return uint32_t(entry & kBlockBits) * 16; }

  // A bucket's record is one word: the index of its first entry in the low
  // half, then 16 bits that while the buckets are filled hold a sketch of
  // the first block's first 4 bytes (so that a block that does not repeat
  // it is told so without reading its entry or the file) and afterwards the
  // number of the bucket's entries (at most 0xFFFF: more than any lookup
  // examines), then 16 bits of filter, two set by each block's first 4
  // bytes, which tell most lookups of a bucket that holds few blocks that
  // none starts like their own position before they read its entries.
  static constexpr unsigned kCountShift = 32;
  static constexpr uint64_t kCountBits = uint64_t(0xFFFF) << kCountShift, kFilterBits = uint64_t(0xFFFF) << 48;
  static uint64_t sketchOf(uint32_t leading) { return uint64_t((leading * 0x85EBCA6Bu) >> 16) << kCountShift; }
  static uint64_t filterOf(uint32_t leading) {
    const uint32_t h = leading * 0x9E3779B1u;
    return (uint64_t(1) << (48 + (h >> 28))) | (uint64_t(1) << (48 + ((h >> 24) & 15)));
  }

 public:
  // The blocks a lookup of a bucket examines, in ascending position: the
  // first capacity() of its entries.
  class Walk {
   public:
    Walk(const BlockIndex& index, uint32_t bucket) : Walk(index, index.records_[bucket]) {}
    bool done() const { return left_ == 0; }
    uint32_t position() const { return positionOf(entry_); }
    // Whether the block's first 4 bytes are `leading`: read from the file
    // only when the entry's tag matches.
    bool startsWith(uint32_t leading) const {
      if ((entry_ & ~kBlockBits) != tagOf(leading)) return false;
      uint32_t bytes;
      std::memcpy(&bytes, file_ + position(), 4);
      return bytes == leading;
    }
    void advance() {
      at_ += kEntryBytes;
      if (--left_) entry_ = load(at_);
    }

   private:
    Walk(const BlockIndex& index, uint64_t record)
        : file_(index.file_),
          at_(index.entries_.get() + kEntryBytes * uint32_t(record)),
          left_(std::min(uint32_t((record & kCountBits) >> kCountShift), index.capacity_)) {
      if (left_) entry_ = load(at_);
    }
    // The array ends with 8 spare bytes, so that the last entry reads whole.
    static uint64_t load(const uint8_t* at) {
      uint64_t v;
      std::memcpy(&v, at, 8);
      return v & kEntryBits;
    }
    const uint8_t* file_;
    const uint8_t* at_;
    uint32_t left_;
    uint64_t entry_ = 0;
  };

  // Lookups a few positions ahead: first the bucket's record, then (once
  // that is likely cached) the bucket's entries when the filter lets the
  // lookup through to them, up to 4 cache lines (about 50 entries).
  void prefetchBucket(uint32_t crc) const { prefetchLine(records_.get() + bucketOf(crc)); }
  void prefetchEntries(uint32_t crc, const uint8_t* at) const {
    const uint32_t bucket = bucketOf(crc);
    uint32_t leading;
    std::memcpy(&leading, at, 4);
    if (!occupied(bucket) || !mayHold(bucket, leading)) return;
    const uint64_t record = records_[bucket];
    const uint8_t* const first = entries_.get() + kEntryBytes * uint32_t(record);
    const uint32_t bytes = kEntryBytes * std::min<uint32_t>(uint32_t((record & kCountBits) >> kCountShift), 51);
    for (uint32_t k = 0; k < bytes; k += 64) prefetchLine(first + k);
  }
  // False when none of the bucket's blocks starts with `leading`.
  bool mayHold(uint32_t bucket, uint32_t leading) const {
    const uint64_t bits = filterOf(leading);
    return (records_[bucket] & bits) == bits;
  }
  // One bit per bucket (small enough to stay cached): in a sparse index,
  // most lookups of a position without a match end here. In a dense index
  // (at least as many blocks as buckets), which leaves few buckets empty,
  // every bit is set, which saves the filling an update per block.
  bool occupied(uint32_t bucket) const { return (occupied_[bucket >> 6] >> (bucket & 63)) & 1; }

  uint64_t repeats() const { return repeats_; }
  uint64_t entryCount() const { return entryCount_; }

 private:
  // The blocks of [firstBlock, endBlock) in the buckets [firstBucket, endBucket).
  struct BlockRange {
    uint32_t firstBucket, endBucket;
    uint64_t firstBlock, endBlock;
  };
  BlockRange rangeOf(Buckets which, uint64_t begin, uint64_t end) const;
  // Calls `batch(blocks, n)` for the blocks of `range` in its buckets, from
  // the last one down, in batches with their keys.
  struct Pending {
    uint32_t block;
    uint32_t crc;
  };
  template <typename Key, typename Batch>
  void forEachBatch(Key key, const BlockRange& range, Batch batch) const;
  template <typename Key>
  void countWith(Key key, const BlockRange& range);
  template <bool kSparse, typename Key>
  void fillWith(Key key, const BlockRange& range);
#if PLENVOK_HAVE_CRC32C_INSTRUCTION
  // The loops compiled for the processor's CRC instruction, hashing inline.
  __attribute__((target("sse4.2"), flatten)) void countWithInstruction(const BlockRange& range);
  __attribute__((target("sse4.2"), flatten)) void fillWithInstruction(const BlockRange& range);
#endif
  // Once a half's blocks are counted: gives each of its buckets its range
  // of entries, the lower half's from the array's start, the upper half's
  // up to its end, and points the bucket's record past its range's end.
  void place(const BlockRange& range);
  // Once a half's buckets are filled: the records take their counts.
  void finish(const BlockRange& range);

  uint32_t capacity_;
  std::atomic<uint64_t> repeats_{0};
  std::atomic<uint64_t> entryCount_{0};
  const uint8_t* file_ = nullptr;
  uint64_t size_ = 0;
  uint64_t chunkSize_ = 0;
  uint64_t blocks_ = 0;  // that the file holds
  bool sparse_ = true;
  LargeArray<uint64_t> records_;  // per bucket
  LargeArray<uint8_t> entries_;   // the buckets' ranges, one after the other
  // Per bucket: while counting, its blocks; once placed, the end of its
  // range. Released when both halves are finished.
  LargeArray<uint32_t> counts_;
  std::atomic<int> halvesFinished_{0};
  LargeArray<uint64_t> occupied_;
};

// The source file's index, and the target file's own index of the Thalvex
// engine, which compares fewer leading bytes in its repeat test.
using SourceBlockIndex = BlockIndex<21, 8>;
using TargetBlockIndex = BlockIndex<20, 4>;

}  // namespace plenvok
