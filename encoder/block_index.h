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
#include <type_traits>

#include "common/block_hash.h"
#include "large_array.h"

namespace plenvok {

template <unsigned kHashBits, unsigned kCompareBytes>
class BlockIndex {
 public:
  explicit BlockIndex(uint32_t capacity) : capacity_(capacity) {}

  // Allocates the bucket heads; false when memory is short.
  bool allocate();

  // Building takes two steps: attach() the file, then link() its blocks,
  // either all at once or the two halves of the buckets separately, which
  // two threads may do at the same time. `stop` is polled now and then:
  // when it turns true the index is left unfinished.
  enum class Buckets { All, LowerHalf, UpperHalf };
  // False when memory is short. `inHalves`: the halves will be linked apart.
  bool attach(const uint8_t* file, uint64_t size, uint64_t chunkSize, bool inHalves);
  void link(Buckets which, const std::atomic<bool>* stop = nullptr);
  // Both steps for all buckets.
  bool build(const uint8_t* file, uint64_t size, uint64_t chunkSize, const std::atomic<bool>* stop = nullptr) {
    if (!attach(file, size, chunkSize, false)) return false;
    link(Buckets::All, stop);
    return true;
  }

  static uint32_t bucketOf(uint32_t crc) { return crc >> kKeyBits; }
  uint32_t capacity() const { return capacity_; }

 private:
  static constexpr unsigned kKeyBits = 32 - kHashBits;  // of the key, below the bucket's
  static constexpr uint64_t kLeadingBytes = kCompareBytes == 8 ? ~uint64_t(0) : 0xFFFFFFFFu;  // compared by lookups
  struct Head {
    uint32_t link;         // the bucket's first block (block number + 1), 0 when none
    uint32_t keyAndCount;  // the low kKeyBits of that block's key, and the chain's length above them
    uint64_t leading;      // the first 8 bytes of that block
  };
  static uint32_t positionOf(uint32_t link) { return (link - 1) * 16; }

  // A block's link to the next block of its bucket. When a lookup compares
  // only 4 leading bytes, the link carries those of the block it leads to,
  // so that walking a chain past blocks that do not match reads no file.
  struct LinkWithBytes {
    uint32_t link;
    uint32_t leading;
  };
  static constexpr bool kLinksCarryBytes = kCompareBytes == 4;
  using Link = std::conditional_t<kLinksCarryBytes, LinkWithBytes, uint32_t>;

 public:
  // The blocks a lookup of a bucket examines, in ascending position: the
  // first capacity() of its chain. The first block's leading bytes come
  // with the bucket's head, so most lookups that find no match never touch
  // the file, and the link after the last block is never loaded.
  class Chain {
   public:
    Chain(const BlockIndex& index, uint32_t bucket)
        : index_(index),
          next_(index.nextOf(bucket)),
          link_(index.heads_[bucket].link),
          left_(std::min(index.heads_[bucket].keyAndCount >> kKeyBits, index.capacity_)),
          leading_(index.heads_[bucket].leading) {}
    bool done() const { return left_ == 0; }
    uint32_t position() const { return positionOf(link_); }
    uint64_t leading() const { return leading_; }  // the block's first 8 bytes
    void advance() {
      if (--left_ == 0) return;
      if constexpr (kLinksCarryBytes) {
        const Link next = next_[link_ - 1];
        link_ = next.link;
        leading_ = next.leading;
      } else {
        link_ = next_[link_ - 1];
        std::memcpy(&leading_, index_.file_ + position(), 8);
      }
    }

   private:
    const BlockIndex& index_;
    const Link* next_;
    uint32_t link_, left_;
    uint64_t leading_;
  };

  // Lookups a few positions ahead: first the bucket's head, then (once that
  // is likely cached) what the lookup will read next: the bytes after the
  // first block when they will be compared (its leading bytes match those
  // at the position, `at`), and the link to the second block.
  void prefetchBucket(uint32_t crc) const {
    if (occupied(bucketOf(crc))) __builtin_prefetch(&heads_[bucketOf(crc)]);
  }
  void prefetchEntries(uint32_t crc, const uint8_t* at) const {
    if (!occupied(bucketOf(crc))) return;
    const Head& head = heads_[bucketOf(crc)];
    uint64_t leading;
    std::memcpy(&leading, at, 8);
    if (((head.leading ^ leading) & kLeadingBytes) == 0) __builtin_prefetch(file_ + positionOf(head.link) + 8);
    if (head.keyAndCount >> kKeyBits > 1) __builtin_prefetch(&nextOf(bucketOf(crc))[head.link - 1]);
  }
  // One bit per bucket (small enough to stay cached): most lookups of a
  // position without a match end here.
  bool occupied(uint32_t bucket) const { return (occupied_[bucket >> 6] >> (bucket & 63)) & 1; }

  uint64_t repeats() const { return repeats_; }
  uint64_t entryCount() const { return entryCount_; }

 private:
  // The links of a bucket's blocks: each half of the buckets has its own
  // array when the halves are linked apart, so that two threads never write
  // the same memory.
  const Link* nextOf(uint32_t bucket) const { return nexts_[bucket >> (kHashBits - 1)]; }

  template <typename Key>
  void linkWith(Key key, uint32_t firstBucket, uint32_t endBucket, const std::atomic<bool>* stop);
#if PLENVOK_HAVE_CRC32C_INSTRUCTION
  // The loop compiled for the processor's CRC instruction, hashing inline.
  __attribute__((target("sse4.2"), flatten)) void linkWithInstruction(uint32_t firstBucket, uint32_t endBucket,
                                                                     const std::atomic<bool>* stop);
#endif

  uint32_t capacity_;
  std::atomic<uint64_t> repeats_{0};
  std::atomic<uint64_t> entryCount_{0};
  const uint8_t* file_ = nullptr;
  uint64_t size_ = 0;
  uint64_t chunkSize_ = 0;
  LargeArray<Head> heads_;
  LargeArray<Link> next_[2];  // by block number (position / 16)
  Link* nexts_[2] = {};       // for each half of the buckets
  LargeArray<uint64_t> occupied_;
};

// The source file's index, and the target file's own index of the Thalvex
// engine, which compares fewer leading bytes in its repeat test.
using SourceBlockIndex = BlockIndex<21, 8>;
using TargetBlockIndex = BlockIndex<20, 4>;

}  // namespace plenvok
