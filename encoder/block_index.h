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

template <unsigned kHashBits, unsigned kCompareBytes>
class BlockIndex {
 public:
  // `marksRepeatedKeys`: the index can tell when a block is the only one
  // with its key (the target's own index, whose lookups find the block at
  // their own position).
  explicit BlockIndex(uint32_t capacity, bool marksRepeatedKeys = false)
      : capacity_(capacity), marksRepeatedKeys_(marksRepeatedKeys) {}

  // Allocates the bucket heads for a sparse index (attach() makes room
  // for the filters of a dense one); false when memory is short. An index
  // used before is emptied for another file, keeping its memory when it
  // was sparse.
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

  // What a block's first 4 bytes leave in its bucket's record: a 16-bit
  // sketch of them while the block is the bucket's first, and bits of the
  // bucket's filter. A lookup compares further only blocks that start with
  // its own 4 bytes, so when its bits are not all set it need not walk the
  // chain at all, and when the sketch differs it need not read the first
  // block. The head word holds the link in its low half, then the sketch,
  // then 16 bits of filter; a sparse index sets two of those per block. In
  // a dense index (at least as many blocks as buckets) filter words follow
  // the head word, one for every 8 blocks a bucket holds on average, so
  // that the filter turns away as many lookups in a large file as in a
  // small one: a block sets one bit of the head's and three of one of the
  // filter words, chosen by its first 4 bytes too.
  struct Digest {
    uint64_t sketch;       // in place in the head word
    uint64_t headBits;     // in place in the head word
    uint64_t filterBits;   // of the filter word
    uint32_t filterWord;   // after the head word, from 0
  };
  static constexpr uint64_t kSketchBits = uint64_t(0xFFFF) << 32, kHeadFilterBits = uint64_t(0xFFFF) << 48;
  static constexpr uint64_t kBlocksPerFilterWord = 8;
  // The sketch shares its hash with the tag (tagOf), the head's filter bits
  // take theirs from the high half of another, the filter words from a third.
  static uint64_t sketchOf(uint32_t leading) { return uint64_t((leading * 0x85EBCA6Bu) >> 16) << 32; }
  // One multiplication: linking takes it for every block.
  static uint32_t filterHash(uint32_t leading) {
    return uint32_t((uint64_t(leading) * 0x9E3779B97F4A7C15u) >> 32);
  }
  static uint32_t filterWordOf(uint32_t hash, uint32_t filterWords) {
    return uint32_t((uint64_t(hash >> 18) * filterWords) >> 14);
  }
  static Digest digest(uint32_t leading, uint32_t filterWords) {
    const uint32_t h = leading * 0x9E3779B1u;
    const uint64_t sketch = sketchOf(leading);
    if (filterWords) {
      const uint32_t f = filterHash(leading);
      return {sketch, uint64_t(1) << (48 + ((h >> 16) & 15)),
              (uint64_t(1) << (f & 63)) | (uint64_t(1) << ((f >> 6) & 63)) | (uint64_t(1) << ((f >> 12) & 63)) |
                  (uint64_t(1) << (h >> 26)),
              filterWordOf(f, filterWords)};
    }
    return {sketch, (uint64_t(1) << (48 + (h >> 28))) | (uint64_t(1) << (48 + ((h >> 24) & 15))), 0, 0};
  }
  const uint64_t* headOf(uint32_t bucket) const { return heads_.get() + size_t(bucket) * stride_; }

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
  void prefetchBucket(uint32_t crc, const uint8_t* at) const {
    const uint64_t* words = headOf(bucketOf(crc));
    prefetchLine(words);
    if (recordsStraddleLines_) {
      uint32_t leading;
      std::memcpy(&leading, at, 4);
      const uint64_t* const word = words + 1 + filterWordOf(filterHash(leading), filterWords_);
      if ((reinterpret_cast<uintptr_t>(word) ^ reinterpret_cast<uintptr_t>(words)) >= 64) prefetchLine(word);
    }
  }
  void prefetchEntries(uint32_t crc, const uint8_t* at) const {
    const uint32_t bucket = bucketOf(crc);
    uint32_t leading;
    std::memcpy(&leading, at, 4);
    if (!occupied(bucket) || !mayHold(bucket, leading)) return;
    const uint64_t head = *headOf(bucket);
    const uint32_t link = uint32_t(head);
    if ((head & kSketchBits) == sketchOf(leading)) prefetchLine(file_ + positionOf(link));
    if (!(link & kLast)) prefetchLine(&next_[blockOf(link)]);
  }
  // True when the block at `position` of the file is linked and no other
  // block of its bucket starts with its first 4 bytes, `leading`. Known in
  // a dense index that marks repeated keys: a block whose filter bits were
  // all set already when it was linked (a block with the same key, or by
  // chance) sets them in the bucket's last word too.
  bool onlyOneLike(uint64_t position, uint32_t bucket, uint32_t leading) const {
    if (!marksRepeatedKeys_ || !filterWords_ || position % 16 != 0) return false;
    // The file's blocks lie below size - 16, except those that end a chunk.
    if (position + 16 >= size_ || (position + 16) % chunkSize_ == 0) return false;
    const Digest d = digest(leading, filterWords_);
    return (headOf(bucket)[1 + filterWords_] & d.filterBits) != d.filterBits;
  }
  // False when none of the bucket's blocks starts with `leading`.
  bool mayHold(uint32_t bucket, uint32_t leading) const {
    const Digest d = digest(leading, filterWords_);
    const uint64_t* words = headOf(bucket);
    if ((words[0] & d.headBits) != d.headBits) return false;
    return !filterWords_ || (words[1 + d.filterWord] & d.filterBits) == d.filterBits;
  }
  // One bit per bucket (small enough to stay cached): in a sparse index,
  // most lookups of a position without a match end here. A dense index
  // leaves few buckets empty, and the filter turns lookups of those away:
  // there every bit is set, which saves the linking an update per block.
  bool occupied(uint32_t bucket) const { return (occupied_[bucket >> 6] >> (bucket & 63)) & 1; }
  // At least as many blocks as buckets: a lookup that passes the filters
  // by chance walks a long chain.
  bool dense() const { return filterWords_ != 0; }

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
  // How the buckets' records are laid out: heads only; a head and one
  // filter word; a head, filter words and perhaps a word of marks.
  enum class Layout { Sparse, OneFilterWord, FilterWords };
  template <Layout kLayout, typename Key>
  void linkBlocks(Key key, const LinkRange& range);
#if PLENVOK_HAVE_CRC32C_INSTRUCTION
  // The loop compiled for the processor's CRC instruction, hashing inline.
  __attribute__((target("sse4.2"), flatten)) void linkWithInstruction(const LinkRange& range);
#endif

  uint32_t capacity_;
  bool marksRepeatedKeys_;
  std::atomic<uint64_t> repeats_{0};
  std::atomic<uint64_t> entryCount_{0};
  const uint8_t* file_ = nullptr;
  uint64_t size_ = 0;
  uint64_t chunkSize_ = 0;
  LargeArray<uint64_t> heads_;  // per bucket: a head word, and in a dense index its filter words
  uint32_t filterWords_ = 0;     // per bucket
  size_t stride_ = 1;            // words per bucket
  // Whether a bucket's record can lie in two cache lines, so that the
  // filter word a block sets may not share the head word's line: not when
  // the records are line-aligned and a line holds whole records.
  bool recordsStraddleLines_ = false;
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
