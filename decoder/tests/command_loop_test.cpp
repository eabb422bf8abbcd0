// The command loops of both engines, on archives written by the test builder.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

#include "common/byte_stream.h"
#include "common/patch_header.h"
#include "decode_helpers.h"
#include "decoder/command_loop.h"
#include "decoder/patch_applier.h"

namespace plenvok {
namespace {

using namespace test;

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes slice(const Bytes& b, size_t from, size_t n) { return Bytes(b.begin() + from, b.begin() + from + n); }

class BothEngines : public ::testing::TestWithParam<bool> {};

TEST_P(BothEngines, LiteralsAndSourceCopiesRebuildTheTarget) {
  const Bytes source = randomBytes(300000, 1);
  const Bytes target = concat({Bytes{'h', 'i'}, slice(source, 1000, 65535), Bytes{}, slice(source, 100, 65520),
                               randomBytes(70, 2), slice(source, 200000, 100000), slice(source, 5, 17)});
  ArchiveBuilder a(GetParam());
  a.literal(Bytes{'h', 'i'})
      .copy(1000, 65535)  // one full chunk and a 15-byte rest
      .literal(Bytes{})   // length 0: consumes its length pair, appends nothing
      .copy(100, 65520)   // exactly one chunk
      .literal(slice(target, 2 + 65535 + 65520, 70))
      .copy(200000, 100000)
      .copy(5, 17)
      .describe(source, target);
  const Decoded d = decode(a.bytes(), source);
  EXPECT_EQ(d.result, 0);
  EXPECT_EQ(d.target, target);
}

TEST_P(BothEngines, LiteralRunStraddlingTheWindowIsAppendedWhole) {
  // 17 runs of 65520 bytes: the 17th starts 983040 bytes in and crosses the
  // 1 MiB window.
  const Bytes source = randomBytes(100, 3);
  const Bytes target = randomBytes(17 * 65520, 4);
  ArchiveBuilder a(GetParam());
  for (size_t i = 0; i < 17; ++i) a.literal(slice(target, i * 65520, 65520));
  a.describe(source, target);
  const Decoded d = decode(a.bytes(), source);
  EXPECT_EQ(d.result, 0);
  EXPECT_EQ(d.target, target);
}

TEST_P(BothEngines, PositionsAreDeltasBetweenCopyStarts) {
  const Bytes source = randomBytes(4096, 5);
  ArchiveBuilder a(GetParam());
  a.rawCopy(1000, 1, 0)           // 16 bytes at 1000
      .rawCopy(1000, 2, 3)        // 35 bytes at 2000: the delta counts from the start, not the end
      .rawCopy(1000, 0, 8)        // 8 bytes at 3000
      .rawCopy(0xFFFFFFF0, 1, 0)  // 16 bytes back: 2984
      .rawCopy(0xFFFE, 0, 0);     // plain q = 0xFFFE is no escape; the length is 0 here
  const Bytes target = concat({slice(source, 1000, 16), slice(source, 2000, 35), slice(source, 3000, 8),
                               slice(source, 2984, 16)});
  a.describe(source, target);
  const Decoded d = decode(a.bytes(), source);
  EXPECT_EQ(d.result, 0);
  EXPECT_EQ(d.target, target);
}

TEST_P(BothEngines, EscapedLengthsAreBigEndianQuotients) {
  const Bytes source = randomBytes(0x100000, 6);
  ArchiveBuilder a(GetParam());
  a.copy(0, 0xFFF10).copy(0, 0xFFF0F);  // escaped, then the largest short code
  const Bytes target = concat({slice(source, 0, 0xFFF10), slice(source, 0, 0xFFF0F)});
  a.describe(source, target);
  const Decoded d = decode(a.bytes(), source);
  EXPECT_EQ(d.result, 0);
  EXPECT_EQ(d.target, target);
}

TEST_P(BothEngines, CopyPastTheSourceEndRepeatsTheCopyBuffer) {
  // The second copy gets 10 bytes from the source; the rest of its chunk is
  // what the buffer held from the first copy, which was appended in place.
  const Bytes source = randomBytes(1000, 7);
  ArchiveBuilder a(GetParam());
  a.copy(0, 100).copy(990, 40);
  const Bytes target =
      concat({slice(source, 0, 100), slice(source, 990, 10), slice(source, 10, 30)});
  a.describe(source, target);
  const Decoded d = decode(a.bytes(), source);
  EXPECT_EQ(d.result, 0);
  EXPECT_EQ(d.target, target);
}

TEST_P(BothEngines, ChecksumMismatchIsResultOne) {
  const Bytes source = randomBytes(1000, 8);
  ArchiveBuilder a(GetParam());
  a.copy(0, 100);
  Bytes wrong = slice(source, 0, 100);
  wrong[50] ^= 1;
  a.describe(source, wrong);
  const Decoded d = decode(a.bytes(), source);
  EXPECT_EQ(d.result, 1);
  EXPECT_EQ(d.target, slice(source, 0, 100));
}

TEST_P(BothEngines, ExhaustedStreamsEndInBoundedTimeWithoutOverrunningTheTarget) {
  // The archive claims 2^31 - 1 commands but holds one: the empty streams
  // turn every further command into a huge copy, which the target size stops.
  const Bytes source = randomBytes(1000, 9);
  ArchiveBuilder a(GetParam());
  a.copy(0, 100);
  const Bytes target = slice(source, 0, 100);
  a.describe(source, target);
  a.header.targetSize = 5000;
  a.commandCount = 0x7FFFFFFF;
  ReportLog log;
  const auto start = std::chrono::steady_clock::now();
  const Decoded d = decode(a.bytes(), source, log.job());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(d.result, 1);
  EXPECT_LE(d.target.size(), 5000u);
  const auto ids = log.ids();
  ASSERT_GE(ids.size(), 4u);
  EXPECT_EQ(ids.back(), GetParam() ? 0xD507u : 0xD407u);
}

TEST_P(BothEngines, EscapedQuotientOfAllOnesStopsAtTheTargetSize) {
  const Bytes source = randomBytes(1000, 10);
  ArchiveBuilder a(GetParam());
  a.copy(0, 100).rawCopy(0, 0xFFFFFFFF, 15);
  a.describe(source, slice(source, 0, 100));
  a.header.targetSize = 1 << 20;
  const Decoded d = decode(a.bytes(), source);
  EXPECT_EQ(d.result, 1);
  EXPECT_EQ(d.target.size(), 100u);
}

TEST_P(BothEngines, ShortSegmentsGiveAllOnesAndTheChecksumDecides) {
  // CommandFlags cut to nothing: the literal is read as a copy with the
  // length bytes it finds.
  const Bytes source = randomBytes(1000, 11);
  ArchiveBuilder a(GetParam());
  a.literal(std::string("abc"));
  const Bytes target = {'a', 'b', 'c'};
  a.describe(source, target);
  a.replaceSegment[kFlags] = true;
  const Decoded d = decode(a.bytes(), source);
  EXPECT_EQ(d.result, 1);
}

TEST_P(BothEngines, SegmentsCutShortByTheEndOfTheArchiveEndInBoundedTime) {
  // Every segment claims more bytes than the archive holds, and the command
  // count is huge: the pools must run dry instead of repeating stale values.
  const Bytes source = randomBytes(1000, 21);
  ArchiveBuilder a(GetParam());
  a.literal(std::string("abc"));
  a.describe(source, Bytes{'a', 'b', 'c'});
  a.commandCount = 0x7FFFFFFF;
  for (int s = 0; s < kSegmentCount; ++s) {
    a.overrideLength[s] = true;
    a.lengthPrefix[s] = 0x7FFFFFF0;
  }
  const auto start = std::chrono::steady_clock::now();
  const Decoded d = decode(a.bytes(), source);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(d.result, 1);
}

// Pools view the segments a stream holds in memory, and read the others
// (a file, a segment reaching past the end of the archive). On intact and
// damaged archives alike the two ways must give the same job.
TEST_P(BothEngines, SegmentsViewedInPlaceOrReadDecodeAlike) {
  const Bytes source = randomBytes(200000, 31);
  ArchiveBuilder a(GetParam());
  Bytes target = randomBytes(0x100000 + 40000, 32);  // literal window refilled
  for (size_t i = 0; i < target.size(); i += 65535)
    a.literal(slice(target, i, std::min<size_t>(65535, target.size() - i)));
  for (uint32_t i = 0; i < 70000; ++i) {  // more offsets than one window holds
    const uint32_t at = (i * 2654435761u) % 190000, length = 3 + i % 40;
    if (i % 3 == 0) {
      a.literal(slice(source, at, 5));
      target.insert(target.end(), source.begin() + at, source.begin() + at + 5);
    }
    a.copy(at, length);
    target.insert(target.end(), source.begin() + at, source.begin() + at + length);
  }
  a.describe(source, target);
  const Bytes intact = a.bytes();

  std::vector<std::pair<std::string, Bytes>> archives = {{"intact", intact}};
  for (double cut : {0.05, 0.3, 0.45, 0.6, 0.8, 0.95, 0.999})
    archives.push_back({"cut at " + std::to_string(cut), slice(intact, 0, size_t(double(intact.size()) * cut))});
  for (size_t shorter : {1, 30, 64, 65})
    archives.push_back({"last " + std::to_string(shorter) + " bytes cut", slice(intact, 0, intact.size() - shorter)});
  for (int s = 0; s < kSegmentCount; ++s) {
    if (s == kKinds && !GetParam()) continue;
    for (int32_t change : {-3, 5, 70, 0x40000}) {
      ArchiveBuilder damaged = a;
      damaged.overrideLength[s] = true;
      damaged.lengthPrefix[s] = int32_t(damaged.segments[s].size()) + change;
      archives.push_back({"segment " + std::to_string(s) + " length " + std::to_string(change), damaged.bytes()});
    }
  }
  for (const auto& [what, archive] : archives) {
    ReportLog viewedLog, readLog;
    const Decoded viewed = decode(archive, source, viewedLog.job());
    const Decoded read = decodeByReads(archive, source, readLog.job());
    EXPECT_EQ(viewed.result, read.result) << what;
    EXPECT_EQ(viewed.target, read.target) << what;
    EXPECT_EQ(viewedLog.ids(), readLog.ids()) << what;
    if (what == "intact") {
      EXPECT_EQ(viewed.result, 0);
      EXPECT_EQ(viewed.target, target);
    }
  }
}

// The same archive decoded to a file (the target buffer written out in
// pieces, copies from far back in the target read from disk).
Decoded decodeToFile(const Bytes& archive, const Bytes& source) {
  namespace fs = std::filesystem;
  std::string name = "plenvok-loop-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::replace(name.begin(), name.end(), '/', '-');
  const fs::path dir = fs::temp_directory_path() / name;
  fs::create_directories(dir);
  writeAll(dir / "old.bin", source);
  MemoryStream stream(archive.data(), archive.size());
  PatchHeader header{};
  Decoded d{readPatchHeader(stream, header), {}};
  if (d.result == kHeaderOk) d.result = applyPatch(stream, {dir / "old.bin", dir / "new.bin", {}}, header, JobReport());
  d.target = readAll(dir / "new.bin");
  fs::remove_all(dir);
  return d;
}

TEST_P(BothEngines, LongMixedRunMatchesAPlainModelOfTheCopyBuffer) {
  // The decoder reads chunks appended in place into its copy buffer only when
  // a short chunk needs them. A model that reads every chunk into a plain
  // buffer must agree over thousands of commands: more chunks than are noted
  // at once (among them a long run of ever shorter ones, none hidden by a
  // newer one), short chunks here and there, and (Thalvex) copies from the
  // target, near and far back.
  const bool thalvex = GetParam();
  const Bytes source = randomBytes(3000000, 30);
  uint32_t state = 12345;
  const auto next = [&](uint32_t bound) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % bound;
  };
  Bytes expected, buffer(CommandLoop::kCopyChunk, 0);
  ArchiveBuilder a(thalvex);
  const auto copy = [&](uint32_t position, uint64_t length, bool fromTarget) {
    a.copy(position, length, fromTarget);
    for (uint64_t done = 0; done < length;) {
      const size_t n = size_t(std::min<uint64_t>(buffer.size(), length - done));
      const Bytes& origin = fromTarget ? expected : source;
      const uint64_t at = position + done;
      const size_t got = at < origin.size() ? size_t(std::min<uint64_t>(n, origin.size() - at)) : 0;
      std::copy_n(origin.begin() + ptrdiff_t(at), got, buffer.begin());
      expected.insert(expected.end(), buffer.begin(), buffer.begin() + ptrdiff_t(n));
      done += n;
    }
  };
  for (int i = 0; i < 4000; ++i) {
    const uint32_t pick = next(100);
    if (i == 2000) {
      for (uint32_t length = 1300; length > 100; --length) copy(next(uint32_t(source.size() - 2000)), length, false);
      copy(uint32_t(source.size() - 10), 1400, false);
    } else if (pick < 15) {
      const Bytes bytes = randomBytes(next(90), uint32_t(i));
      a.literal(bytes);
      expected.insert(expected.end(), bytes.begin(), bytes.end());
    } else if (pick < 18) {
      copy(uint32_t(source.size() - 1 - next(60)), 8 + next(500), false);  // reaches past the source end
    } else if (thalvex && pick < 40 && expected.size() > 200000) {
      const uint32_t back = pick < 22 ? 1 + next(300) : 65521 + next(uint32_t(expected.size() - 65521));
      copy(uint32_t(expected.size() - back), 8 + next(700), true);
    } else {
      const uint64_t length = pick < 96 ? 8 + next(300) : 1000 + next(140000);
      copy(next(uint32_t(source.size() - 150000)), length, false);
    }
  }
  a.describe(source, expected);
  ASSERT_GT(expected.size(), size_t(4) << 20);
  const Bytes archive = a.bytes();
  for (const Decoded& d : {decode(archive, source), decodeToFile(archive, source)}) {
    EXPECT_EQ(d.result, 0);
    EXPECT_TRUE(d.target == expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, BothEngines, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Thalvex" : "Standard"; });

TEST(ThalvexLoop, CopiesFromTheTargetRepeatEarlierBytes) {
  const Bytes source = randomBytes(1000, 12);
  const Bytes head = randomBytes(16, 13);
  ArchiveBuilder a(true);
  a.literal(head).copy(0, 16, true);
  const Bytes target = concat({head, head});
  a.describe(source, target);
  const Decoded d = decode(a.bytes(), source);
  EXPECT_EQ(d.result, 0);
  EXPECT_EQ(d.target, target);
}

TEST(ThalvexLoop, OneCopyPositionForBothKinds) {
  // After a target copy at p, a source copy with delta d starts at p + d.
  const Bytes source = randomBytes(1000, 14);
  const Bytes head = randomBytes(40, 15);
  ArchiveBuilder a(true);
  a.literal(head).rawCopy(8, 1, 0, true).rawCopy(100, 2, 0, false);
  const Bytes target = concat({head, slice(head, 8, 16), slice(source, 108, 32)});
  a.describe(source, target);
  const Decoded d = decode(a.bytes(), source);
  EXPECT_EQ(d.result, 0);
  EXPECT_EQ(d.target, target);
}

TEST(ThalvexLoop, OverlappingCopyFarEnoughBackRepeatsAPattern) {
  // 70000 bytes from 65520 bytes back: the second chunk reads bytes the first
  // chunk appended.
  const Bytes source = randomBytes(100, 16);
  const Bytes pattern = randomBytes(65520, 17);
  ArchiveBuilder a(true);
  a.literal(pattern).copy(0, 70000, true);
  Bytes target = pattern;
  for (size_t i = 0; i < 70000; ++i) target.push_back(target[i]);
  a.describe(source, target);
  const Decoded d = decode(a.bytes(), source);
  EXPECT_EQ(d.result, 0);
  EXPECT_EQ(d.target, target);
}

TEST(ThalvexLoop, OverlapCloserThanAChunkReadsShort) {
  // A chunk reaching past the end of the target reads short; the rest of the
  // appended chunk is the copy buffer's earlier contents (here zero).
  const Bytes source = randomBytes(100, 18);
  const Bytes head = randomBytes(16, 19);
  ArchiveBuilder a(true);
  a.literal(head).copy(0, 32, true);
  const Bytes target = concat({head, head, Bytes(16, 0)});
  a.describe(source, target);
  const Decoded d = decode(a.bytes(), source);
  EXPECT_EQ(d.result, 0);
  EXPECT_EQ(d.target, target);
}

TEST(ThalvexLoop, WithoutTargetCopiesMatchesTheStandardLoop) {
  const Bytes source = randomBytes(5000, 20);
  Bytes targets[2];
  for (bool thalvex : {false, true}) {
    ArchiveBuilder a(thalvex);
    a.copy(100, 500).literal(std::string("xyz")).copy(4000, 900);
    a.describe(source, source);
    targets[thalvex] = decode(a.bytes(), source).target;
  }
  EXPECT_EQ(targets[0], targets[1]);
  EXPECT_EQ(targets[0].size(), 1403u);
}

}  // namespace
}  // namespace plenvok
