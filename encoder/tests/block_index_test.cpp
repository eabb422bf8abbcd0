#include <gtest/gtest.h>

#include "block_index.h"
#include "common/block_hash.h"
#include "encode_job.h"
#include "encoder_test_support.h"

namespace plenvok::test {
namespace {

void add(BlockIndex& index, const Bytes& block, uint32_t position) {
  index.add(block.data(), blockHashPortable(block.data()), position);
}

TEST(BlockIndex, IdenticalBlocksInARowAreIndexedOnce) {
  BlockIndex index(21, 2048, 8);
  ASSERT_TRUE(index.allocate() && index.reserve(1 << 20));
  const Bytes zero(16, 0);
  for (uint32_t i = 0; i < 10000; ++i) add(index, zero, i * 16);
  ASSERT_TRUE(index.finish());
  EXPECT_EQ(index.entryCount(), 1u);
  EXPECT_EQ(index.repeats(), 9999u);
}

TEST(BlockIndex, BucketsKeepAscendingPositionsUpToTheirCapacity) {
  // Blocks alternating between two contents of one bucket are all repeats of nothing.
  const uint8_t a[12] = {1}, b[12] = {2};
  const Bytes first = blockWithCrc(a, 0xABCDEF01), second = blockWithCrc(b, 0xABCDEF01);
  BlockIndex index(21, 5, 8);
  ASSERT_TRUE(index.allocate() && index.reserve(1 << 20));
  for (uint32_t i = 0; i < 8; ++i) add(index, i % 2 ? second : first, i * 16);
  ASSERT_TRUE(index.finish());
  const uint32_t bucket = index.bucketOf(0xABCDEF01);
  std::vector<uint32_t> positions;
  for (const BlockEntry* e = index.begin(bucket); e != index.end(bucket); ++e) positions.push_back(e->position);
  EXPECT_EQ(positions, (std::vector<uint32_t>{0, 16, 32, 48, 64}));
}

TEST(BlockIndex, TargetIndexRepeatsCompareFourBytes) {
  // Same key and same first 4 bytes: a repeat for the target index only.
  const uint8_t a[12] = {1, 2, 3, 4, 5}, b[12] = {1, 2, 3, 4, 6};
  const Bytes first = blockWithCrc(a, 0x11111111), second = blockWithCrc(b, 0x11111111);
  BlockIndex source(21, 100, 8), target(20, 100, 4);
  ASSERT_TRUE(source.allocate() && target.allocate() && source.reserve(64) && target.reserve(64));
  for (BlockIndex* index : {&source, &target}) {
    add(*index, first, 0);
    add(*index, second, 16);
    ASSERT_TRUE(index->finish());
  }
  EXPECT_EQ(source.entryCount(), 2u);
  EXPECT_EQ(target.entryCount(), 1u);
}

// A chunk's blocks lie at offsets below (length - 16): a 4 MiB chunk gives
// 262,143 of them, a 20-byte chunk one.
TEST(BlockIndex, ChunksLeaveOutTheBlockEndingAtTheirEnd) {
  const Bytes data = randomBytes(4 * 1024 * 1024 + 20, 21);
  BlockIndex index(21, 2048, 8);
  ASSERT_TRUE(index.allocate() && index.reserve(data.size()));
  index.addChunk(data.data(), 4 * 1024 * 1024, 0);
  index.addChunk(data.data() + 4 * 1024 * 1024, 20, 4 * 1024 * 1024);
  ASSERT_TRUE(index.finish());
  EXPECT_EQ(index.entryCount(), 262143u + 1u);
  const uint32_t lastKey = blockHashPortable(data.data() + 4 * 1024 * 1024);
  const BlockEntry* e = index.begin(index.bucketOf(lastKey));
  ASSERT_NE(e, index.end(index.bucketOf(lastKey)));
  EXPECT_EQ(index.end(index.bucketOf(lastKey))[-1].position, 4u * 1024 * 1024);
}

TEST(SearchDepth, FollowsTheLevelTable) {
  const uint16_t expected[] = {32, 64, 128, 512, 2048, 4096, 8192, 16384, 32767, 65530, 256};
  for (uint8_t level = 0; level <= 10; ++level) EXPECT_EQ(searchDepthForLevel(level), expected[level]);
  EXPECT_EQ(searchDepthForLevel(11), 2048);
  EXPECT_EQ(searchDepthForLevel(255), 2048);
}

}  // namespace
}  // namespace plenvok::test
