// Two threads linking indexes chunk by chunk must build exactly the indexes
// one thread builds in one go, report the first file's progress in order,
// and stop together when cancelled.
#include "link_pass.h"

#include <gtest/gtest.h>

#include <thread>

#include "block_index.h"
#include "common/checksum.h"
#include "encoder_test_support.h"

namespace plenvok::test {
namespace {

// Random bytes over several chunks, with runs of repeated blocks (which the
// index skips) that straddle chunk ends.
Bytes fileWithRepeats(size_t size, uint32_t seed) {
  Bytes data = randomBytes(size, seed);
  for (size_t at = kReadChunk - 4096; at + 8192 < size; at += kReadChunk) std::fill_n(data.begin() + at, 8192, 0x5A);
  return data;
}

// Every block's bucket, as a lookup walks it.
template <typename Index>
std::vector<std::vector<uint32_t>> allChains(const Index& index, const Bytes& data) {
  std::vector<std::vector<uint32_t>> chains;
  for (size_t at = 0; at + 32 <= data.size(); at += 16) {
    std::vector<uint32_t>& chain = chains.emplace_back();
    for (typename Index::Chain block(index, index.bucketOf(blockHashPortable(data.data() + at))); !block.done();
         block.advance())
      chain.push_back(block.position());
  }
  return chains;
}

// A source and a target file, mapped, with their indexes and sums attached
// and added to a pass.
struct LinkPassTest : ::testing::Test {
  ScratchDir dir;
  Bytes source = fileWithRepeats(3 * kReadChunk + 12345, 7), target = fileWithRepeats(2 * kReadChunk + 999, 8);
  FileMapping sourceMap, targetMap;
  SourceBlockIndex sourceIndex{2048};
  TargetBlockIndex targetIndex{1025};
  PieceChecksum sourceSums, targetSums;
  LinkPass pass;

  void SetUp() override {
    writeAll(dir / "source", source);
    writeAll(dir / "target", target);
    ASSERT_TRUE(sourceMap.open(dir / "source") && targetMap.open(dir / "target"));
    ASSERT_TRUE(sourceIndex.allocate() && sourceIndex.attach(sourceMap.data(), source.size(), kReadChunk));
    ASSERT_TRUE(targetIndex.allocate() && targetIndex.attach(targetMap.data(), target.size(), kReadChunk));
    ASSERT_TRUE(sourceSums.attach(sourceMap.data(), source.size(), kSumPiece));
    ASSERT_TRUE(targetSums.attach(targetMap.data(), target.size(), kSumPiece));
    pass.add(sourceIndex, sourceMap, sourceSums);
    pass.add(targetIndex, targetMap, targetSums);
  }
};

TEST_F(LinkPassTest, TwoThreadsBuildWhatOneBuildsAndSumTheFiles) {
  std::vector<uint64_t> progress;
  const LinkPass::Progress record = [&](uint64_t done) {
    progress.push_back(done);
    return true;
  };
  std::thread second([&] { EXPECT_TRUE(pass.run(nullptr)); });
  EXPECT_TRUE(pass.run(&record));
  second.join();
  sourceSums.sumFromFront();
  targetSums.sumFromFront();

  EXPECT_EQ(progress, (std::vector<uint64_t>{kReadChunk, 2 * kReadChunk, 3 * kReadChunk, source.size()}));
  EXPECT_EQ(sourceSums.joined(), adler32Update(kChecksumSeed, source.data(), source.size()));
  EXPECT_EQ(targetSums.joined(), adler32Update(kChecksumSeed, target.data(), target.size()));

  SourceBlockIndex sourceAlone(2048);
  TargetBlockIndex targetAlone(1025);
  ASSERT_TRUE(sourceAlone.allocate() && sourceAlone.build(source.data(), source.size(), kReadChunk));
  ASSERT_TRUE(targetAlone.allocate() && targetAlone.build(target.data(), target.size(), kReadChunk));
  EXPECT_GT(sourceIndex.repeats(), 0u);
  EXPECT_EQ(sourceIndex.entryCount(), sourceAlone.entryCount());
  EXPECT_EQ(sourceIndex.repeats(), sourceAlone.repeats());
  EXPECT_EQ(targetIndex.entryCount(), targetAlone.entryCount());
  EXPECT_TRUE(allChains(sourceIndex, source) == allChains(sourceAlone, source));
  EXPECT_TRUE(allChains(targetIndex, target) == allChains(targetAlone, target));
}

TEST_F(LinkPassTest, CancelledProgressStopsBothThreads) {
  int calls = 0;
  const LinkPass::Progress cancelSecond = [&](uint64_t) { return ++calls < 2; };
  std::thread second([&] { pass.run(nullptr); });
  EXPECT_FALSE(pass.run(&cancelSecond));
  second.join();  // it stopped too
  EXPECT_EQ(calls, 2);
  EXPECT_FALSE(pass.run(nullptr)) << "a cancelled pass gives no more work";
}

}  // namespace
}  // namespace plenvok::test
