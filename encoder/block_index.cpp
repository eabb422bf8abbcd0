#include "block_index.h"

#include <new>

#include "common/block_hash.h"
#include <vector>

namespace plenvok {

BlockIndex::BlockIndex(unsigned hashBits, uint32_t capacity, unsigned compareBytes)
    : hashBits_(hashBits), capacity_(capacity), compareBytes_(compareBytes) {}

bool BlockIndex::reserve(uint64_t fileSize) {
  try {
    staged_.reserve(size_t(fileSize / 16 + 1));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool BlockIndex::allocate() {
  slots_.reset(new (std::nothrow) Slot[size_t(1) << hashBits_]());
  return bool(slots_);
}

void BlockIndex::add(const uint8_t* block16, uint32_t crc, uint32_t position) {
  const uint32_t bucket = bucketOf(crc);
  Slot& slot = slots_[bucket];
  const uint32_t count = slot.countAndCrc & kCountMask;
  if (count >= capacity_) return;
  const uint32_t crcLow = crc & ((1u << (32 - hashBits_)) - 1);
  Staged s;
  std::memcpy(&s.entry.word0, block16, 4);
  std::memcpy(&s.entry.word1, block16 + 4, 4);
  if (compareBytes_ < 8) s.entry.word1 = 0;
  s.entry.position = position;
  s.crc = crc;
  if (count > 0 && (slot.countAndCrc >> 16) == crcLow) {
    const Staged& previous = staged_[slot.last - 1];
    if (previous.crc == crc && previous.entry.word0 == s.entry.word0 && previous.entry.word1 == s.entry.word1) {
      ++repeats_;
      return;
    }
  }
  staged_.push_back(s);
  slot.last = uint32_t(staged_.size());
  slot.countAndCrc = (count + 1) | crcLow << 16;
}

void BlockIndex::addChunk(const uint8_t* chunk, size_t length, uint64_t chunkPosition) {
  if (length <= 16) return;
  const size_t blocks = (length - 16 + 15) / 16;  // offsets below length - 16
  // Keys are computed a few blocks ahead so that their buckets are already
  // on the way into the cache when the blocks are added.
  constexpr size_t kAhead = 8;
  uint32_t keys[kAhead];
  for (size_t i = 0; i < blocks && i < kAhead; ++i) {
    keys[i] = blockHash(chunk + 16 * i);
    prefetchForAdd(keys[i]);
  }
  for (size_t i = 0; i < blocks; ++i) {
    const uint32_t crc = keys[i % kAhead];
    if (i + kAhead < blocks) {
      keys[i % kAhead] = blockHash(chunk + 16 * (i + kAhead));
      prefetchForAdd(keys[i % kAhead]);
    }
    add(chunk + 16 * i, crc, uint32_t(chunkPosition + 16 * i));
  }
}

bool BlockIndex::finish() {
  const size_t buckets = size_t(1) << hashBits_;
  bucketStart_.reset(new (std::nothrow) uint32_t[buckets + 1]);
  entries_.reset(new (std::nothrow) BlockEntry[staged_.size() + 1]);
  occupied_.reset(new (std::nothrow) uint64_t[buckets / 64 + 1]());
  if (!bucketStart_ || !entries_ || !occupied_) return false;
  // Counting sort by bucket: stable, so each bucket keeps ascending positions.
  // bucketStart_[b + 1] serves as bucket b's write cursor and ends as its end.
  uint32_t sum = 0;
  bucketStart_[0] = 0;
  for (size_t b = 0; b < buckets; ++b) {
    bucketStart_[b + 1] = sum;
    const uint32_t count = slots_[b].countAndCrc & kCountMask;
    if (count) occupied_[b >> 6] |= uint64_t(1) << (b & 63);
    sum += count;
  }
  slots_.reset();
  entryCount_ = staged_.size();
  constexpr size_t kAhead = 16;
  const size_t n = staged_.size();
  for (size_t i = 0; i < n; ++i) {
    if (i + kAhead < n) __builtin_prefetch(&bucketStart_[bucketOf(staged_[i + kAhead].crc) + 1], 1);
    entries_[bucketStart_[bucketOf(staged_[i].crc) + 1]++] = staged_[i].entry;
  }
  std::vector<Staged>().swap(staged_);
  return true;
}

}  // namespace plenvok
