// Hash index of the 16-byte blocks of a file, looked up by the CRC-32C of 16
// bytes at any position.
//
// Blocks are added in ascending position order. Each bucket (the top
// `hashBits` bits of the CRC) keeps its blocks in that order, up to
// `capacity` of them, and skips a block that repeats the bucket's last one
// (same CRC and same leading `compareBytes` bytes), so a run of identical
// blocks such as zero fill is indexed once. After finish() the entries of a
// bucket are contiguous: {leading 8 bytes, position}.
#pragma once
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "common/block_hash.h"
#include "large_array.h"

namespace plenvok {

struct BlockEntry {
  uint32_t word0;  // bytes 0..3 of the block
  uint32_t word1;  // bytes 4..7
  uint32_t position;
};

class BlockIndex {
 public:
  // compareBytes: 8 (source index) or 4 (target index) leading bytes take
  // part in the repeat test.
  BlockIndex(unsigned hashBits, uint32_t capacity, unsigned compareBytes);

  // Allocates the bucket tables; false when memory is short.
  bool allocate();
  // Makes room for the blocks of a file of `fileSize` bytes.
  bool reserve(uint64_t fileSize);

  void add(const uint8_t* block16, uint32_t crc, uint32_t position);
  // Adds the blocks at offsets 0, 16, 32, ... below (length - 16) of a
  // chunk that starts at file position `chunkPosition`; the block ending
  // exactly at the chunk end is left out.
  void addChunk(const uint8_t* chunk, size_t length, uint64_t chunkPosition);
  // Starts loading the bucket of `crc` into the cache.
  void prefetchForAdd(uint32_t crc) const { __builtin_prefetch(&table_[2 * bucketOf(crc)], 1); }
  // Groups the entries by bucket; false when memory is short.
  bool finish();

  uint32_t bucketOf(uint32_t crc) const { return crc >> (32 - hashBits_); }
  const BlockEntry* begin(uint32_t bucket) const { return entries_.get() + bucketStart_[bucket]; }
  const BlockEntry* end(uint32_t bucket) const { return entries_.get() + bucketStart_[bucket + 1]; }

  // Lookups a few positions ahead: first the bucket's bounds, then (once
  // those are likely cached) its first entries.
  void prefetchBucket(uint32_t crc) const {
    if (occupied(bucketOf(crc))) __builtin_prefetch(&bucketStart_[bucketOf(crc)]);
  }
  void prefetchEntries(uint32_t crc) const {
    if (occupied(bucketOf(crc))) __builtin_prefetch(entries_.get() + bucketStart_[bucketOf(crc)]);
  }
  // One bit per bucket (small enough to stay cached): most lookups of a
  // position without a match end here.
  bool occupied(uint32_t bucket) const { return (occupied_[bucket >> 6] >> (bucket & 63)) & 1; }

  uint64_t repeats() const { return repeats_; }
  uint64_t entryCount() const { return entryCount_; }

 private:
  __attribute__((always_inline)) void addBlock(const uint8_t* block16, uint32_t crc, uint32_t position);
  template <typename Key>
  void addBlocks(const uint8_t* chunk, size_t length, uint64_t chunkPosition, Key key);
#if PLENVOK_HAVE_CRC32C_INSTRUCTION
  // The loop compiled for the processor's CRC instruction, hashing inline.
  __attribute__((target("sse4.2"), flatten)) void addChunkWithInstruction(const uint8_t* chunk, size_t length,
                                                                         uint64_t chunkPosition);
#endif

  struct Staged {
    BlockEntry entry;
    uint32_t crc;
  };

  unsigned hashBits_;
  uint32_t capacity_;
  unsigned compareBytes_;
  uint64_t repeats_ = 0;
  uint64_t entryCount_ = 0;
  // While adding, per bucket b, two words: table_[2b] is the last entry
  // (index + 1 into staged_), table_[2b + 1] the entry count with the low bits
  // of the last entry's CRC above it (the high bits are the bucket), so that
  // most repeat tests need no other load. finish() turns the same memory into
  // the bucket bounds: bucket b holds entries_[table_[b] .. table_[b + 1]).
  static constexpr uint32_t kCountMask = 0xFFFF;
  LargeArray<uint32_t> table_;
  LargeArray<Staged> staged_;
  size_t stagedCount_ = 0;
  const uint32_t* bucketStart_ = nullptr;  // table_ after finish()
  LargeArray<BlockEntry> entries_;
  LargeArray<uint64_t> occupied_;
};

}  // namespace plenvok
