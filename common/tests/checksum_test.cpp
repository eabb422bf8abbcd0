#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "common/block_hash.h"
#include "common/checksum.h"
#include "common/cpu_features.h"

namespace plenvok {
namespace {

TEST(Checksum, KnownValues) {
  const char abc[] = "abc";
  EXPECT_EQ(adler32Update(kChecksumSeed, abc, 3), 0x02820134u);
  EXPECT_EQ(adler32Update(1, abc, 3), 0x024D0127u);
  EXPECT_EQ(adler32Update(kChecksumSeed, abc, 0), 0x000E000Eu);
  EXPECT_EQ(adler32Update(0x12345678, nullptr, 100), 1u);
  EXPECT_EQ(adler32Update(kChecksumSeed, nullptr, 0), 1u);
}

std::vector<uint8_t> randomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

TEST(Checksum, SameValueForAnyChunking) {
  const auto data = randomBytes(5553, 7);
  const uint32_t whole = adler32Update(kChecksumSeed, data.data(), data.size());
  for (size_t chunk : {size_t(1), size_t(16), size_t(5536), size_t(31), size_t(33)}) {
    uint32_t running = kChecksumSeed;
    for (size_t at = 0; at < data.size(); at += chunk)
      running = adler32Update(running, data.data() + at, std::min(chunk, data.size() - at));
    EXPECT_EQ(running, whole) << "chunk " << chunk;
  }
}

TEST(Checksum, PartsChecksummedApartJoinToTheWhole) {
  const auto data = randomBytes(70000, 9);
  const std::vector<uint8_t> ones(70000, 0xFF);  // sums near the modulus
  for (const auto* bytes : {&data, &ones}) {
    for (uint32_t seed : {kChecksumSeed, 1u, 0xFFF0FFF0u}) {
      const uint32_t whole = adler32Update(seed, bytes->data(), bytes->size());
      for (size_t split : {size_t(0), size_t(1), size_t(5552), size_t(65521), size_t(65536), bytes->size()}) {
        const uint32_t head = adler32Update(seed, bytes->data(), split);
        const uint32_t tail = adler32Update(0, bytes->data() + split, bytes->size() - split);
        EXPECT_EQ(adler32Append(head, tail, bytes->size() - split), whole) << "split " << split << " seed " << seed;
      }
    }
  }
  // A part longer than the modulus, joined from the seed.
  EXPECT_EQ(adler32Append(kChecksumSeed, adler32Update(0, data.data(), data.size()), data.size()),
            adler32Update(kChecksumSeed, data.data(), data.size()));
  // Pieces joined from the end of the data backwards, each to the sums of
  // those after it.
  for (size_t piece : {size_t(1000), size_t(65521), size_t(69999)}) {
    uint32_t after = 0;
    for (size_t end = data.size(); end > 0;) {
      const size_t begin = end > piece ? end - piece : 0;
      after = adler32Append(adler32Update(0, data.data() + begin, end - begin), after, data.size() - end);
      end = begin;
    }
    EXPECT_EQ(adler32Append(kChecksumSeed, after, data.size()), adler32Update(kChecksumSeed, data.data(), data.size()))
        << "piece " << piece;
  }
}

// The vectorised path against the portable one, on data that stresses the
// sums' reductions (all 0xFF) and on odd lengths and offsets.
TEST(Checksum, FastPathMatchesPortable) {
  auto data = randomBytes(1 << 20, 11);
  std::vector<uint8_t> ones(200000, 0xFF);
  for (size_t len : {size_t(0), size_t(1), size_t(31), size_t(32), size_t(5552), size_t(5553), size_t(65537),
                     data.size() - 3}) {
    for (size_t offset : {size_t(0), size_t(3)}) {
      EXPECT_EQ(adler32Update(kChecksumSeed, data.data() + offset, len),
                adler32UpdatePortable(kChecksumSeed, data.data() + offset, len))
          << len << " at " << offset;
    }
  }
  EXPECT_EQ(adler32Update(kChecksumSeed, ones.data(), ones.size()),
            adler32UpdatePortable(kChecksumSeed, ones.data(), ones.size()));
  EXPECT_EQ(adler32Update(0xFFF0FFF0u, ones.data(), ones.size()),
            adler32UpdatePortable(0xFFF0FFF0u, ones.data(), ones.size()));
}

TEST(BlockHash, IsCrc32cOfTheBlock) {
  // Values of the byte-wise CRC-32C (reflected 0x82F63B78, init and final
  // complement) over the 16 bytes.
  uint8_t zeros[16] = {};
  uint8_t counting[16];
  for (int i = 0; i < 16; ++i) counting[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(blockHashPortable(zeros), 0x42709AEAu);
  EXPECT_EQ(blockHashPortable(counting), 0xD9C908EBu);
  EXPECT_EQ(blockHash(zeros), 0x42709AEAu);
  EXPECT_EQ(blockHash(counting), 0xD9C908EBu);
  const auto data = randomBytes(4096, 3);
  for (size_t at = 0; at + 16 <= data.size(); at += 7) {
    EXPECT_EQ(blockHash(data.data() + at), blockHashPortable(data.data() + at));
  }
}

#if defined(__x86_64__) || defined(__i386__)
// The fast paths are chosen by asking the processor directly; the answers
// must be the compiler's own.
TEST(CpuFeatures, AgreeWithTheCompilersFeatureTest) {
  EXPECT_EQ(cpuHasSse42(), bool(__builtin_cpu_supports("sse4.2")));
  EXPECT_EQ(cpuHasAvx2(), bool(__builtin_cpu_supports("avx2")));
}
#endif

}  // namespace
}  // namespace plenvok
