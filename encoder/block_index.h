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
// A bucket is a chain through the file's blocks: the bucket's first block,
// and for every block the next one of its bucket. Building the chains from
// the end of the file backwards makes each block one write at the head of its
// bucket and leaves every chain in ascending order. The index reads the file
// in place (a mapping), which must outlive it.
#pragma once
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

#include "common/block_hash.h"
#include "large_array.h"

namespace plenvok {

template <unsigned kHashBits, unsigned kCompareBytes>
class BlockIndex {
 public:
  explicit BlockIndex(uint32_t capacity) : capacity_(capacity) {}

  // Allocates the bucket heads for a sparse index (attach() makes room
  // for the filters of a dense one); false when memory is short.
  bool allocate();

  // Building takes two steps: attach() the file, then link() its blocks,
  // for all buckets or for the two halves of the buckets separately, which
  // two threads may do at the same time (each writes only the links of its
  // own buckets' blocks).
  enum class Buckets { All, LowerHalf, UpperHalf };
  // False when memory is short.
  bool attach(const uint8_t* file, uint64_t size, uint64_t chunkSize);
  // Links the blocks that start in [begin, end) of the file (multiples of
  // 16 but for the file's end), for a caller that reads the file a range at
  // a time from its end backwards: the blocks past `end` must be linked.
  void link(Buckets which, uint64_t begin, uint64_t end);
  // Both steps for all buckets and the whole file.
  bool build(const uint8_t* file, uint64_t size, uint64_t chunkSize) {
    if (!attach(file, size, chunkSize)) return false;
    link(Buckets::All, 0, size);
    return true;
  }

  static uint32_t bucketOf(uint32_t crc) { return crc >> kKeyBits; }
  uint32_t capacity() const { return capacity_; }

 private:
  static constexpr unsigned kKeyBits = 32 - kHashBits;  // of the key, below the bucket's

  // A link names a block (block number + 1 in the low 28 bits, enough for
  // any file below 4 GiB; 0: none), carries a 3-bit tag of that block's
  // first 4 bytes, so that a lookup passes over most blocks that do not
  // start like its own position without reading the file, and tells
  // whether that block is the last of its chain, so that a walk never loads
  // the link after a chain's last block.
  static constexpr uint32_t kLast = 0x80000000u;
  static constexpr unsigned kTagShift = 28;
  static constexpr uint32_t kBlockBits = (uint32_t(1) << kTagShift) - 1;
  static uint32_t tagOf(uint32_t leading) { return ((leading * 0x85EBCA6Bu) >> 29) << kTagShift; }
  static uint32_t linkTo(uint64_t block, uint32_t leading) { return uint32_t(block + 1) | tagOf(leading); }
  static uint32_t blockOf(uint32_t link) { return (link & kBlockBits) - 1; }
  static uint32_t positionOf(uint32_t link) { return blockOf(link) * 16; }

  // What a block's first 4 bytes leave in its bucket's head: a 16-bit
  // sketch of them while the block is the bucket's first, and bits of the
  // bucket's filter. A lookup compares further only blocks that start with
  // its own 4 bytes, so when its bits are not all set it need not walk the
  // chain at all, and when the sketch differs it need not read the first
  // block. The head word holds the link in its low half, then the sketch,
  // then 16 bits of filter; in a dense index (at least as many blocks as
  // buckets) a second word follows with 64 more bits of filter. A block
  // sets one bit of the head's and two of the second word's, or in a
  // sparse index two of the head's.
  struct Digest {
    uint64_t sketch;     // in place in the head word
    uint64_t headBits;   // in place in the head word
    uint64_t denseBits;  // of the second word
  };
  static constexpr uint64_t kSketchBits = uint64_t(0xFFFF) << 32, kHeadFilterBits = uint64_t(0xFFFF) << 48;
  // The sketch shares its hash with the tag (tagOf), the filter bits take
  // theirs from the high half of another.
  static uint64_t sketchOf(uint32_t leading) { return uint64_t((leading * 0x85EBCA6Bu) >> 16) << 32; }
  static Digest digest(uint32_t leading, bool dense) {
    const uint32_t h = leading * 0x9E3779B1u;
    const uint64_t sketch = sketchOf(leading);
    if (dense)
      return {sketch, uint64_t(1) << (48 + ((h >> 16) & 15)),
              (uint64_t(1) << (h >> 26)) | (uint64_t(1) << ((h >> 20) & 63))};
    return {sketch, (uint64_t(1) << (48 + (h >> 28))) | (uint64_t(1) << (48 + ((h >> 24) & 15))), 0};
  }
  const uint64_t* headOf(uint32_t bucket) const { return heads_.get() + (size_t(bucket) << headShift_); }

 public:
  // The blocks a lookup of a bucket examines, in ascending position: the
  // first capacity() of its chain.
  class Chain {
   public:
    Chain(const BlockIndex& index, uint32_t bucket) : Chain(index, *index.headOf(bucket)) {}
    bool done() const { return link_ == 0; }
    uint32_t position() const { return positionOf(link_); }
    // Whether the block's first 4 bytes are `leading`: read from the file
    // only when the link's tag (and for the first block the sketch) match.
    bool startsWith(uint32_t leading) const {
      if ((link_ & ~(kBlockBits | kLast)) != tagOf(leading)) return false;
      if (first_ && firstSketch_ != sketchOf(leading)) return false;
      uint32_t bytes;
      std::memcpy(&bytes, index_.file_ + position(), 4);
      return bytes == leading;
    }
    void advance() {
      first_ = false;
      if (--left_ == 0 || (link_ & kLast)) {
        link_ = 0;
        return;
      }
      link_ = next_[blockOf(link_)];
    }

   private:
    Chain(const BlockIndex& index, uint64_t head)
        : index_(index),
          next_(index.next_.get()),
          link_(uint32_t(head)),
          left_(index.capacity_),
          firstSketch_(head & kSketchBits) {}
    const BlockIndex& index_;
    const uint32_t* next_;
    uint32_t link_, left_;
    uint64_t firstSketch_;
    bool first_ = true;
  };

  // Lookups a few positions ahead: first the bucket's head (whether or not
  // the bucket holds anything: testing the occupancy bit that far ahead
  // cost more than the useless prefetches it saved), then (once that is
  // likely cached) what the lookup will read next: the first block's bytes
  // when they will be compared further (its sketch matches the bytes at the
  // position, `at`), and the link to the second block.
  void prefetchBucket(uint32_t crc) const { __builtin_prefetch(headOf(bucketOf(crc))); }
  void prefetchEntries(uint32_t crc, const uint8_t* at) const {
    const uint32_t bucket = bucketOf(crc);
    uint32_t leading;
    std::memcpy(&leading, at, 4);
    if (!occupied(bucket) || !mayHold(bucket, leading)) return;
    const uint64_t head = *headOf(bucket);
    const uint32_t link = uint32_t(head);
    if ((head & kSketchBits) == sketchOf(leading)) __builtin_prefetch(file_ + positionOf(link));
    if (!(link & kLast)) __builtin_prefetch(&next_[blockOf(link)]);
  }
  // False when none of the bucket's blocks starts with `leading`.
  bool mayHold(uint32_t bucket, uint32_t leading) const {
    const bool dense = headShift_ != 0;
    const Digest d = digest(leading, dense);
    const uint64_t* words = headOf(bucket);
    if ((words[0] & d.headBits) != d.headBits) return false;
    return !dense || (words[1] & d.denseBits) == d.denseBits;
  }
  // One bit per bucket (small enough to stay cached): in a sparse index,
  // most lookups of a position without a match end here. A dense index
  // leaves few buckets empty, and the filter turns lookups of those away:
  // there every bit is set, which saves the linking an update per block.
  bool occupied(uint32_t bucket) const { return (occupied_[bucket >> 6] >> (bucket & 63)) & 1; }

  uint64_t repeats() const { return repeats_; }
  uint64_t entryCount() const { return entryCount_; }

 private:
  // The blocks of [firstBlock, endBlock) in the buckets [firstBucket, endBucket).
  struct LinkRange {
    uint32_t firstBucket, endBucket;
    uint64_t firstBlock, endBlock;
  };
  LinkRange rangeOf(Buckets which, uint64_t begin, uint64_t end) const;
  template <typename Key>
  void linkWith(Key key, const LinkRange& range);
  template <bool kDense, typename Key>
  void linkBlocks(Key key, const LinkRange& range);
#if PLENVOK_HAVE_CRC32C_INSTRUCTION
  // The loop compiled for the processor's CRC instruction, hashing inline.
  __attribute__((target("sse4.2"), flatten)) void linkWithInstruction(const LinkRange& range);
#endif

  uint32_t capacity_;
  std::atomic<uint64_t> repeats_{0};
  std::atomic<uint64_t> entryCount_{0};
  const uint8_t* file_ = nullptr;
  uint64_t size_ = 0;
  uint64_t chunkSize_ = 0;
  LargeArray<uint64_t> heads_;  // per bucket: a head word, and in a dense index a filter word
  unsigned headShift_ = 0;       // log2 of the words per bucket
  // A block's link to the next block of its bucket, by block number
  // (position / 16). Links that also carried the next block's leading bytes
  // saved a few reads of the file per lookup, but cost more in the memory
  // they took than they saved.
  LargeArray<uint32_t> next_;
  LargeArray<uint64_t> occupied_;
};

// The source file's index, and the target file's own index of the Thalvex
// engine, which compares fewer leading bytes in its repeat test.
using SourceBlockIndex = BlockIndex<21, 8>;
using TargetBlockIndex = BlockIndex<20, 4>;

}  // namespace plenvok
