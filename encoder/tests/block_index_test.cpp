#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "block_index.h"
#include "common/block_hash.h"
#include "copy_search.h"
#include "encode_job.h"
#include "encoder_test_support.h"

namespace plenvok::test {
namespace {

// The blocks one after the other, plus the 16 bytes that end the file and
// are never indexed themselves. The file must outlive the index.
Bytes fileOf(const std::vector<Bytes>& blocks) {
  Bytes file;
  for (const Bytes& block : blocks) file.insert(file.end(), block.begin(), block.end());
  file.resize(file.size() + 16);
  return file;
}

constexpr uint64_t kChunk = 4 * 1024 * 1024;

// The positions a lookup examines, in order.
template <typename Index>
std::vector<uint32_t> bucketPositions(const Index& index, uint32_t crc) {
  std::vector<uint32_t> positions;
  for (typename Index::Chain block(index, index.bucketOf(crc)); !block.done(); block.advance())
    positions.push_back(block.position());
  return positions;
}

TEST(BlockIndex, IdenticalBlocksInARowAreIndexedOnce) {
  SourceBlockIndex index(2048);
  const Bytes file = fileOf(std::vector<Bytes>(10000, Bytes(16, 0)));
  ASSERT_TRUE(index.allocate() && index.build(file.data(), file.size(), kChunk));
  EXPECT_EQ(index.entryCount(), 1u);
  EXPECT_EQ(index.repeats(), 9999u);
  EXPECT_EQ(bucketPositions(index, blockHashPortable(file.data())), std::vector<uint32_t>{0});
}

TEST(BlockIndex, BucketsKeepAscendingPositionsUpToTheirCapacity) {
  // Blocks alternating between two contents of one bucket are all repeats of nothing.
  const uint8_t a[12] = {1}, b[12] = {2};
  const Bytes first = blockWithCrc(a, 0xABCDEF01), second = blockWithCrc(b, 0xABCDEF01);
  std::vector<Bytes> blocks;
  for (int i = 0; i < 8; ++i) blocks.push_back(i % 2 ? second : first);
  const Bytes file = fileOf(blocks);
  SourceBlockIndex index(5);
  ASSERT_TRUE(index.allocate() && index.build(file.data(), file.size(), kChunk));
  EXPECT_EQ(bucketPositions(index, 0xABCDEF01), (std::vector<uint32_t>{0, 16, 32, 48, 64}));
}

TEST(BlockIndex, RepeatsAreTestedAgainstTheBucketsPreviousBlockOnly) {
  // A B A A B B: the second A of the pair and the second B repeat their
  // bucket's previous block; the other blocks do not.
  const uint8_t a[12] = {1}, b[12] = {2};
  const Bytes first = blockWithCrc(a, 0x12345678), second = blockWithCrc(b, 0x12345678);
  const Bytes file = fileOf({first, second, first, first, second, second});
  SourceBlockIndex index(100);
  ASSERT_TRUE(index.allocate() && index.build(file.data(), file.size(), kChunk));
  EXPECT_EQ(bucketPositions(index, 0x12345678), (std::vector<uint32_t>{0, 16, 32, 64}));
  EXPECT_EQ(index.repeats(), 2u);
}

TEST(BlockIndex, TargetIndexRepeatsCompareFourBytes) {
  // Same key and same first 4 bytes: a repeat for the target index only.
  const uint8_t a[12] = {1, 2, 3, 4, 5}, b[12] = {1, 2, 3, 4, 6};
  const Bytes file = fileOf({blockWithCrc(a, 0x11111111), blockWithCrc(b, 0x11111111)});
  SourceBlockIndex source(100);
  TargetBlockIndex target(100);
  ASSERT_TRUE(source.allocate() && source.build(file.data(), file.size(), kChunk));
  ASSERT_TRUE(target.allocate() && target.build(file.data(), file.size(), kChunk));
  EXPECT_EQ(source.entryCount(), 2u);
  EXPECT_EQ(target.entryCount(), 1u);
}

// A chunk's blocks lie at offsets below (length - 16): a 4 MiB chunk gives
// 262,143 of them, a 20-byte chunk one.
TEST(BlockIndex, ChunksLeaveOutTheBlockEndingAtTheirEnd) {
  const Bytes data = randomBytes(2 * kChunk + 20, 21);
  SourceBlockIndex index(2048);
  ASSERT_TRUE(index.allocate() && index.build(data.data(), data.size(), kChunk));
  EXPECT_EQ(index.entryCount(), 2 * 262143u + 1u);
  auto indexed = [&](uint64_t position) {
    const std::vector<uint32_t> found = bucketPositions(index, blockHashPortable(data.data() + position));
    return std::find(found.begin(), found.end(), position) != found.end();
  };
  EXPECT_FALSE(indexed(kChunk - 16));
  EXPECT_FALSE(indexed(2 * kChunk - 16));
  EXPECT_TRUE(indexed(kChunk - 32));
  EXPECT_TRUE(indexed(2 * kChunk));
}

// Every index keeps a filter of its blocks' leading bytes per bucket (an
// index with at least as many blocks as buckets a larger one), and each
// bucket's head a sketch of its first block's: a lookup must never be told
// that a bucket holds none of a block it does hold, nor that a block does
// not start with the bytes it starts with.
TEST(BlockIndex, FindsEveryBlockOfABucketDenseOrSparse) {
  for (const size_t size : {size_t(17) << 20, size_t(3) << 20}) {  // 1.1 million and 0.2 million blocks, 2^20 buckets
    SCOPED_TRACE(size);
    Bytes data = randomBytes(size, 33);
    std::vector<uint32_t> planted;
    for (uint32_t k = 0; k < 40; ++k) {
      const uint8_t lead[12] = {uint8_t(k), uint8_t(k * 7), 3, uint8_t(k >> 3)};
      const Bytes block = blockWithCrc(lead, 0x5EED0000);
      const uint32_t position = uint32_t(16 * (1000 + k * (size / 16 / 45)));
      std::copy(block.begin(), block.end(), data.begin() + position);
      planted.push_back(position);
    }
    TargetBlockIndex index(100);
    ASSERT_TRUE(index.allocate() && index.build(data.data(), data.size(), kChunk));
    const uint32_t bucket = index.bucketOf(0x5EED0000);
    for (TargetBlockIndex::Chain block(index, bucket); !block.done(); block.advance()) {
      const uint32_t leading = load4(data.data() + block.position());
      EXPECT_TRUE(block.startsWith(leading)) << block.position();
      EXPECT_FALSE(block.startsWith(leading + 1)) << block.position();
    }
    std::vector<uint32_t> found = bucketPositions(index, 0x5EED0000);
    for (uint32_t position : planted) {
      EXPECT_TRUE(std::find(found.begin(), found.end(), position) != found.end()) << position;
      EXPECT_TRUE(index.mayHold(bucket, load4(data.data() + position))) << position;
    }
    for (uint64_t position = 0; position + 32 < data.size(); position += 16 * 4099) {
      if ((position + 16) % kChunk == 0) continue;
      const uint32_t crc = blockHashPortable(data.data() + position);
      EXPECT_TRUE(index.mayHold(index.bucketOf(crc), load4(data.data() + position))) << position;
    }
  }
}

// The filters only spare lookups that would find nothing: in a dense index
// (here a target that repeats pieces of itself, so that lookups find real
// candidates too), searching through them finds what a plain walk of the
// bucket finds, at aligned and unaligned positions, near repeated pieces and
// around a chunk's end.
TEST(BlockIndex, FiltersNeverChangeWhatASearchFinds) {
  Bytes data = randomBytes((size_t(17) << 20) + 100, 44);
  for (size_t k = 1; k < 300; ++k) {  // pieces repeated 70 KB to 2 MB later, aligned or not
    const size_t from = k * 40000 + k % 16, to = from + 70000 + k * 5003, length = 200 + k * 37;
    std::copy(data.begin() + from, data.begin() + from + length, data.begin() + to);
  }
  TargetBlockIndex index(1025, true);
  ASSERT_TRUE(index.allocate() && index.build(data.data(), data.size(), kChunk));
  const int64_t end = int64_t(data.size()), limit = end - 16;
  // The self search's rules, walking every block of the bucket.
  auto plainSearch = [&](int64_t r) {
    CopyFound best;
    const uint32_t crc = blockHashPortable(data.data() + r);
    for (TargetBlockIndex::Chain block(index, index.bucketOf(crc)); !block.done(); block.advance()) {
      const int64_t p = block.position();
      if (p + 65520 >= r) break;
      if (load4(data.data() + p) != load4(data.data() + r)) continue;
      const int64_t L = best.length;
      if (L > 0 && r + 4 + L < limit - 1 && p + 4 + L < end - 1 && data[size_t(r + 4 + L)] != data[size_t(p + 4 + L)]) continue;
      const int64_t most = std::min({limit - 1 - (r + 4), end - 1 - (p + 4), int64_t(0xFFFE - 4)});
      const int64_t length = 4 + commonLength(data.data() + r + 4, data.data() + p + 4, most);
      if (length > best.length) best = {length, uint32_t(p)};
    }
    return best;
  };
  size_t found = 0, alone = 0;
  auto check = [&](int64_t r) {
    const uint32_t crc = blockHashPortable(data.data() + r);
    const CopyFound fast = searchTarget(index, crc, data.data(), r, limit, end, 0), plain = plainSearch(r);
    EXPECT_EQ(fast.length, plain.length) << r;
    EXPECT_EQ(fast.position, plain.position) << r;
    found += plain.length > 0;
    alone += index.onlyOneLike(uint64_t(r), index.bucketOf(crc), load4(data.data() + r));
  };
  for (size_t k = 1; k < 300; ++k) {
    const int64_t to = int64_t(k * 40000 + k % 16 + 70000 + k * 5003);
    for (int64_t r = to - 20; r < to + 40; ++r) check(r);
  }
  for (int64_t r = 70000; r < limit - 8; r += 4093) check(r);
  for (int64_t r = int64_t(kChunk) - 40; r < int64_t(kChunk) + 8; ++r) check(r);
  EXPECT_GT(found, 500u);  // the repeated pieces were found
  EXPECT_GT(alone, 100u);   // and lookups of blocks with keys of their own ended early
}

// Positions probed together (ChainProbe): no position before the first
// probe with a candidate holds a copy, for the source search and the self
// search, over sparse and dense indexes, in stretches of copied and of
// inserted bytes.
TEST(ChainProbes, NoPositionBeforeTheFirstCandidateHoldsACopy) {
  for (const size_t sourceMegabytes : {size_t(3), size_t(34)}) {
    SCOPED_TRACE(sourceMegabytes);
    const Bytes source = randomBytes((sourceMegabytes << 20) + 100, 46);
    // New bytes with pieces of the source and of themselves, aligned or not.
    Bytes target = randomBytes(size_t(2) << 20, 47);
    for (size_t k = 1; k < 200; ++k) {
      const size_t to = k * 9000 + k % 16, length = 40 + k * 11;
      const bool self = k % 3 == 0 && to > 70000;
      const uint8_t* from = self ? target.data() + to - 70000 - k : source.data() + k * 12345;
      std::copy(from, from + length, target.begin() + to);
    }
    SourceBlockIndex sourceIndex(2048);
    TargetBlockIndex targetIndex(1025, true);
    ASSERT_TRUE(sourceIndex.allocate() && sourceIndex.build(source.data(), source.size(), kChunk));
    ASSERT_TRUE(targetIndex.allocate() && targetIndex.build(target.data(), target.size(), kChunk));
    const int64_t end = int64_t(target.size()), limit = end - 16;

    size_t candidates = 0, clear = 0;
    for (int64_t from = 65000; from + 300 < limit - 8; from += 997) {
      const int64_t to = from + 300;
      std::vector<ChainProbe> fromSource(300), fromTarget(300);
      size_t sources = 0, targets = 0;
      for (int64_t r = from; r < to; ++r) {
        const uint32_t crc = blockHashPortable(target.data() + r);
        addProbe(sourceIndex, crc, target.data() + r, r, UINT64_MAX, fromSource.data(), sources);
        if (r > 65520) addProbe(targetIndex, crc, target.data() + r, r, uint64_t(r - 65520), fromTarget.data(), targets);
      }
      const int64_t first = std::min(firstProbeWithCandidate(sourceIndex, fromSource.data(), sources, to),
                                     firstProbeWithCandidate(targetIndex, fromTarget.data(), targets, to));
      for (int64_t r = from; r < first; ++r) {
        const uint32_t crc = blockHashPortable(target.data() + r);
        ASSERT_EQ(searchSource(sourceIndex, crc, target.data(), r, limit, source.data(), int64_t(source.size())).length,
                  0)
            << r;
        if (r > 65520) {
          ASSERT_EQ(searchTarget(targetIndex, crc, target.data(), r, limit, end, 0).length, 0) << r;
        }
      }
      ++(first < to ? candidates : clear);
    }
    EXPECT_GT(candidates, 100u);  // stretches that reach a copied piece
    EXPECT_GT(clear, 100u);       // and stretches of new bytes alone
  }
}

// The buckets as their rules define them: every block of the file (but
// those that end a chunk) in ascending position, leaving out a block that
// repeats the one kept before it in its bucket (same key, same first
// `compareBytes` bytes), and a lookup sees the first `capacity` of them.
struct BucketModel {
  std::vector<std::vector<uint32_t>> buckets;
  uint64_t kept = 0, repeats = 0;
};
BucketModel modelOf(const Bytes& data, unsigned hashBits, size_t compareBytes) {
  BucketModel model;
  model.buckets.resize(size_t(1) << hashBits);
  std::vector<uint32_t> lastCrc(model.buckets.size());
  for (uint64_t position = 0; position + 16 < data.size(); position += 16) {
    if ((position + 16) % kChunk == 0) continue;
    const uint32_t crc = blockHashPortable(data.data() + position);
    std::vector<uint32_t>& bucket = model.buckets[crc >> (32 - hashBits)];
    if (!bucket.empty() && lastCrc[crc >> (32 - hashBits)] == crc &&
        std::memcmp(data.data() + bucket.back(), data.data() + position, compareBytes) == 0) {
      ++model.repeats;
      continue;
    }
    bucket.push_back(uint32_t(position));
    lastCrc[crc >> (32 - hashBits)] = crc;
    ++model.kept;
  }
  return model;
}

// A dense file (more blocks than buckets) whose crowded buckets hold runs
// of repeated blocks, repeats with something between them and more blocks
// than a lookup examines, several chunks long: every bucket a lookup walks
// holds exactly the model's blocks in the model's order, for both indexes
// and both repeat tests.
TEST(BlockIndex, BucketsHoldExactlyWhatTheirRulesKeepInOrder) {
  Bytes data = randomBytes((size_t(33) << 20) + 16 * 3 + 5, 55);  // more blocks than either index has buckets
  std::vector<Bytes> crowded;
  for (uint32_t k = 0; k < 6; ++k) {
    const uint8_t lead[12] = {uint8_t(k & 1), 9, 9, 9, uint8_t(k)};  // pairs that share their first 4 bytes
    crowded.push_back(blockWithCrc(lead, 0x7A5E0000 + (k % 3)));      // and keys, all in one bucket
  }
  uint32_t seed = 1;
  for (size_t position = 4096; position + 64 < data.size(); position += 16 * (1 + seed % 977)) {
    seed = seed * 1103515245u + 12345u;
    const Bytes& block = crowded[(seed >> 16) % crowded.size()];
    const size_t run = (seed >> 8) % 5 == 0 ? 1 + (seed >> 20) % 6 : 1;  // sometimes a run of the same block
    for (size_t r = 0; r < run && position + 16 < data.size(); ++r, position += 16)
      std::copy(block.begin(), block.end(), data.begin() + position);
  }
  std::fill_n(data.begin() + kChunk - 4000, 9000, uint8_t(0));  // a zero run across a chunk's end

  auto check = [&](auto index, unsigned hashBits, size_t compareBytes) {
    SCOPED_TRACE(testing::Message() << "hash bits " << hashBits << ", capacity " << index->capacity());
    ASSERT_TRUE(index->allocate() && index->build(data.data(), data.size(), kChunk));
    const BucketModel model = modelOf(data, hashBits, compareBytes);
    EXPECT_EQ(index->entryCount(), model.kept);
    EXPECT_EQ(index->repeats(), model.repeats);
    size_t crowdedSeen = 0, differing = 0;
    for (uint32_t bucket = 0; bucket < model.buckets.size(); ++bucket) {
      const std::vector<uint32_t>& kept = model.buckets[bucket];
      const size_t expected = std::min<size_t>(kept.size(), index->capacity());
      crowdedSeen += kept.size() > index->capacity();
      size_t k = 0;
      using Index = std::remove_reference_t<decltype(*index)>;
      for (typename Index::Chain block(*index, bucket); !block.done(); block.advance(), ++k)
        if (k >= expected || block.position() != kept[k]) break;
      if (k != expected && differing++ < 5) ADD_FAILURE() << "bucket " << bucket << " differs at its block " << k;
    }
    EXPECT_EQ(differing, 0u);
    EXPECT_GE(crowdedSeen, 1u);  // the crowded bucket holds more than a lookup examines
  };
  check(std::make_unique<SourceBlockIndex>(32), 21, 8);
  check(std::make_unique<TargetBlockIndex>(1025, true), 20, 4);
}

}  // namespace
}  // namespace plenvok::test
