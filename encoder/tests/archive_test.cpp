// The archives the engines write, byte for byte where the format pins them
// down, and rebuilt to the target everywhere else.
#include <gtest/gtest.h>

#include "common/block_hash.h"
#include "common/patch_format.h"
#include "encoder_test_support.h"

namespace plenvok::test {
namespace {

constexpr size_t kChunk = 4 * 1024 * 1024;

ParsedArchive encodeAndCheck(const Bytes& source, const Bytes& target, uint8_t engine = 0, uint8_t level = 4) {
  Bytes archive;
  EXPECT_EQ(encode(source, target, archive, engine, level), 0);
  ParsedArchive parsed = parseArchive(archive);
  EXPECT_TRUE(parsed.ok);
  Bytes rebuilt;
  EXPECT_TRUE(rebuild(parsed, source, rebuilt));
  EXPECT_TRUE(rebuilt == target) << "the archive does not rebuild the target";
  EXPECT_EQ(parsed.commandCount, parsed.commands.size());
  return parsed;
}

Command literal(uint64_t n) { return {false, false, 0, n}; }
Command copyOf(uint64_t position, uint64_t n, bool fromTarget = false) { return {true, fromTarget, position, n}; }

TEST(StandardArchive, TwentyIdenticalBytesAreOneLiteralRun) {
  const Bytes data = randomBytes(20, 1);
  const ParsedArchive a = encodeAndCheck(data, data);
  EXPECT_EQ(a.commandCount, 1u);
  EXPECT_EQ(a.literalByteCount, 20u);
  ASSERT_EQ(a.streams.size(), 5u);
  EXPECT_EQ(a.streams[0], Bytes(8, 0));
  EXPECT_EQ(a.streams[1], Bytes{});
  EXPECT_EQ(a.streams[2], Bytes{0x00});
  EXPECT_EQ(a.streams[3], Bytes{0x14});
  EXPECT_EQ(a.streams[4], Bytes{});
}

TEST(StandardArchive, HundredIdenticalBytesHaveTheirExactTail) {
  const Bytes data = randomBytes(100, 2);
  Bytes archive;
  ASSERT_EQ(encode(data, data, archive), 0);
  Bytes tail = {0x02, 0, 0, 0, 17, 0, 0, 0};  // commandCount, literalByteCount
  for (size_t i = 83; i < 100; ++i) tail.push_back(data[i] ^ kLiteralMask);
  const Bytes streams = {8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80,  // CommandFlags
                         4, 0, 0, 0, 0, 0, 0, 0,                 // CopyOffsets
                         2, 0, 0, 0, 0, 0,                       // LengthHigh
                         2, 0, 0, 0, 0x05, 0x11,                 // LengthLow
                         1, 0, 0, 0, 0x03};                      // LengthExtra
  tail.insert(tail.end(), streams.begin(), streams.end());
  ASSERT_GE(archive.size(), tail.size());
  EXPECT_EQ(Bytes(archive.end() - tail.size(), archive.end()), tail);
  EXPECT_EQ(parseArchive(archive).commands, (std::vector<Command>{copyOf(0, 83), literal(17)}));
}

// An identical random file of n + 17 bytes is one copy of n bytes and a
// literal run of 17.
TEST(StandardArchive, CopyLengthCodesAroundTheEscape) {
  struct Case {
    uint64_t copyLength;
    Bytes high, low, extra;
  };
  const Case cases[] = {
      {0xFFF10, {0xFF, 0x00}, {0xFF, 0x11}, {0x00, 0x00, 0xFF, 0xF1, 0x00}},
      {0xFFF0F, {0xFF, 0x00}, {0xF0, 0x11}, {0x0F}},
  };
  for (const Case& c : cases) {
    const Bytes data = randomBytes(c.copyLength + 17, 3);
    const ParsedArchive a = encodeAndCheck(data, data);
    EXPECT_EQ(a.commands, (std::vector<Command>{copyOf(0, c.copyLength), literal(17)}));
    EXPECT_EQ(a.streams[2], c.high);
    EXPECT_EQ(a.streams[3], c.low);
    EXPECT_EQ(a.streams[4], c.extra);
  }
}

TEST(StandardArchive, SixtyFourCommandsFillOneFlagWord) {
  const Bytes source = randomBytes(64, 4);
  for (size_t runs : {64u, 65u}) {
    // Unrelated bytes: literal runs of the longest length, the last one short.
    const Bytes target = randomBytes(64 * kMaxLiteralRun + (runs - 64) * 100, 5);
    const ParsedArchive a = encodeAndCheck(source, target);
    EXPECT_EQ(a.commandCount, runs);
    EXPECT_EQ(a.streams[0].size(), runs == 64 ? 8u : 16u);
    EXPECT_EQ(a.streams[0], Bytes(runs == 64 ? 8 : 16, 0));
  }
}

TEST(StandardArchive, ChunksEndWithLiteralRunsAndTheLastSourceByteIsNeverCopied) {
  const Bytes data = randomBytes(kChunk + 1000, 6);
  EXPECT_EQ(encodeAndCheck(data, data).commands,
            (std::vector<Command>{copyOf(0, kChunk - 17), literal(17), copyOf(kChunk, 1000 - 17), literal(17)}));

  // A source that is a prefix of the target: its last byte stays a literal.
  const Bytes target = randomBytes(200, 7);
  const Bytes source(target.begin(), target.begin() + 100);
  EXPECT_EQ(encodeAndCheck(source, target).commands, (std::vector<Command>{copyOf(0, 99), literal(101)}));
}

TEST(StandardArchive, ShortTargetsAreOneLiteralRun) {
  for (size_t n : {1u, 16u, 24u}) {
    const Bytes data = randomBytes(n, 8);
    EXPECT_EQ(encodeAndCheck(data, data).commands, (std::vector<Command>{literal(n)})) << n;
  }
}

// `count` distinct blocks that all land in one bucket.
Bytes oneBucketSource(uint32_t count) {
  Bytes source;
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t prefix[12] = {};
    for (int k = 0; k < 4; ++k) prefix[k] = uint8_t(i >> (8 * k));
    for (int k = 4; k < 12; ++k) prefix[k] = uint8_t(i * 37 + k * 11);
    const Bytes block = blockWithCrc(prefix, 0x12345678);
    source.insert(source.end(), block.begin(), block.end());
  }
  source.push_back(0);
  return source;
}

// How far a level reaches into a crowded bucket, as a caller sees it: the
// source's first searchDepth blocks of one bucket are found, a copy of the
// next one is not. Levels above 10 search as level 4 does.
TEST(StandardArchive, EachLevelReachesItsSearchDepthIntoACrowdedBucket) {
  const Bytes source = oneBucketSource(65536);
  const struct {
    uint8_t level;
    uint32_t depth;
  } levels[] = {{0, 32},    {1, 64},    {2, 128},   {3, 512},    {4, 2048},   {5, 4096},   {6, 8192},
                {7, 16384}, {8, 32767}, {9, 65530}, {10, 256},   {11, 2048},  {255, 2048}};
  for (const auto& l : levels) {
    SCOPED_TRACE("level " + std::to_string(l.level));
    // Four blocks of the bucket and a tail, from the last block kept on, and
    // from the first block left out on.
    const auto targetFrom = [&](uint32_t block) {
      return Bytes(source.begin() + block * 16, source.begin() + (block + 4) * 16 + 30);
    };
    const ParsedArchive found = encodeAndCheck(source, targetFrom(l.depth - 1), 0, l.level);
    ASSERT_FALSE(found.commands.empty());
    EXPECT_EQ(found.commands[0], copyOf((l.depth - 1) * 16, 94 - 17));
    for (const Command& x : encodeAndCheck(source, targetFrom(l.depth), 0, l.level).commands) EXPECT_FALSE(x.copy);
  }
}

// A run of identical blocks takes one place in its bucket, so a later block
// of the same bucket is still indexed (without the rule the zero blocks
// would fill the bucket first).
TEST(StandardArchive, RepeatedBlocksTakeOnePlace) {
  const uint8_t zeros[16] = {};
  const uint8_t prefix[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  Bytes source(10000 * 16, 0);
  const Bytes sameBucket = blockWithCrc(prefix, blockHashPortable(zeros));
  source.insert(source.end(), sameBucket.begin(), sameBucket.end());
  const Bytes tail = randomBytes(64, 10);
  source.insert(source.end(), tail.begin(), tail.end());
  const Bytes target(source.begin() + 160000, source.begin() + 160080);
  EXPECT_EQ(encodeAndCheck(source, target).commands, (std::vector<Command>{copyOf(160000, 63), literal(17)}));
}

TEST(ThalvexArchive, DoubledRandomBufferCopiesItselfFromFarBack) {
  const Bytes half = randomBytes(100000, 11);
  Bytes target = half;
  target.insert(target.end(), half.begin(), half.end());
  const ParsedArchive a = encodeAndCheck(randomBytes(5000, 12), target, 1);
  EXPECT_EQ(a.header.engine, 1);
  ASSERT_EQ(a.streams.size(), 6u);
  uint64_t selfCopied = 0, at = 0;
  for (const Command& c : a.commands) {
    if (c.copy) {
      EXPECT_TRUE(c.fromTarget);
      EXPECT_LE(c.length, 65534u);
      EXPECT_EQ(c.position + 100000, at);
      selfCopied += c.length;
    }
    at += c.length;
  }
  EXPECT_GT(selfCopied, 99000u);
}

TEST(ThalvexArchive, ShortTargetsNeverCopyThemselves) {
  const Bytes half = randomBytes(32772, 13);
  Bytes target = half;
  target.insert(target.end(), half.begin(), half.end());
  target.push_back(1);
  ASSERT_EQ(target.size(), 65545u);
  for (const Command& c : encodeAndCheck(randomBytes(100, 14), target, 1).commands) EXPECT_FALSE(c.copy);
}

// At position 70000 the target repeats its first bytes, and the source holds
// the first 1000 of them: a self copy of equal length loses, a longer one wins.
TEST(ThalvexArchive, SourceCopyWinsATie) {
  for (int selfLength : {1000, 1010}) {
    Bytes target = randomBytes(72000, 15);
    std::copy(target.begin(), target.begin() + selfLength, target.begin() + 70000);
    target[70000 + selfLength] = target[selfLength] ^ 0x55;
    // The early test looks 4 + 1000 bytes past the candidate's start.
    target[71004] = target[1004];
    Bytes source(target.begin(), target.begin() + 1000);
    source.push_back(target[71000] ^ 0xAA);
    source.push_back(0);
    const ParsedArchive a = encodeAndCheck(source, target, 1);
    const Command expected = selfLength > 1000 ? copyOf(0, selfLength, true) : copyOf(0, 1000, false);
    bool seen = false;
    uint64_t at = 0;
    for (const Command& c : a.commands) {
      if (at == 70000) {
        EXPECT_EQ(c, expected);
        seen = true;
      }
      at += c.length;
    }
    EXPECT_TRUE(seen);
  }
}

TEST(ThalvexArchive, SixtyFourCopiesHaveOneKindWord) {
  // 64 copies of 100 source bytes, separated by one unrelated byte.
  const Bytes source = randomBytes(64 * 100 + 1, 16);
  Bytes target;
  for (int i = 0; i < 64; ++i) {
    target.insert(target.end(), source.begin() + i * 100, source.begin() + i * 100 + 100);
    target.push_back(uint8_t(source[i * 100 + 100] ^ 0xFF));
  }
  target.resize(target.size() + 40, 0x5A);
  const ParsedArchive a = encodeAndCheck(source, target, 1);
  size_t copies = 0;
  for (const Command& c : a.commands) copies += c.copy;
  EXPECT_EQ(copies, 64u);
  EXPECT_EQ(a.streams[1], Bytes(8, 0));
}

}  // namespace
}  // namespace plenvok::test
