#include "block_index.h"

#include <new>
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
  const size_t buckets = size_t(1) << hashBits_;
  counts_.reset(new (std::nothrow) uint16_t[buckets]());
  last_.reset(new (std::nothrow) uint32_t[buckets]());
  return counts_ && last_;
}

void BlockIndex::add(const uint8_t* block16, uint32_t crc, uint32_t position) {
  const uint32_t bucket = bucketOf(crc);
  if (counts_[bucket] >= capacity_) return;
  Staged s;
  std::memcpy(&s.entry.word0, block16, 4);
  std::memcpy(&s.entry.word1, block16 + 4, 4);
  if (compareBytes_ < 8) s.entry.word1 = 0;
  s.entry.position = position;
  s.crc = crc;
  if (const uint32_t last = last_[bucket]) {
    const Staged& previous = staged_[last - 1];
    if (previous.crc == crc && previous.entry.word0 == s.entry.word0 && previous.entry.word1 == s.entry.word1) {
      ++repeats_;
      return;
    }
  }
  staged_.push_back(s);
  last_[bucket] = uint32_t(staged_.size());
  ++counts_[bucket];
}

bool BlockIndex::finish() {
  const size_t buckets = size_t(1) << hashBits_;
  last_.reset();
  bucketStart_.reset(new (std::nothrow) uint32_t[buckets + 1]);
  entries_.reset(new (std::nothrow) BlockEntry[staged_.size() + 1]);
  if (!bucketStart_ || !entries_) return false;
  // Counting sort by bucket: stable, so each bucket keeps ascending positions.
  // bucketStart_[b + 1] serves as bucket b's write cursor and ends as its end.
  uint32_t sum = 0;
  bucketStart_[0] = 0;
  for (size_t b = 0; b < buckets; ++b) {
    bucketStart_[b + 1] = sum;
    sum += counts_[b];
  }
  counts_.reset();
  entryCount_ = staged_.size();
  for (const Staged& s : staged_) entries_[bucketStart_[bucketOf(s.crc) + 1]++] = s.entry;
  std::vector<Staged>().swap(staged_);
  return true;
}

}  // namespace plenvok
