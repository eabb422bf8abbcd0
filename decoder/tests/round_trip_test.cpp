// Archives written by the encoder rebuild their targets byte for byte: on
// generated data and on real releases of real files, with both engines and
// several search levels.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "testing/archive_builder.h"
#include "decode_helpers.h"
#include "round_trip_helpers.h"

namespace plenvok {
namespace {

using namespace test;
namespace fs = std::filesystem;

class RoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("plenvok-round-trip-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  // Encodes source -> target with the encoder library, decodes with the
  // decoder library (from files and from memory) and compares.
  void check(const fs::path& source, const fs::path& target, uint8_t engine, uint8_t level) {
    SCOPED_TRACE("engine " + std::to_string(engine) + " level " + std::to_string(level));
    const fs::path patch = dir / "patch.pat", rebuilt = dir / "rebuilt.bin";
    ASSERT_EQ(encodeFiles(source, target, patch, engine, level), 0);
    ASSERT_EQ(decodeFiles(source, patch, rebuilt), 0);
    const Bytes expected = readAll(target);
    EXPECT_TRUE(readAll(rebuilt) == expected) << "rebuilt file differs";

    const Bytes archive = readAll(patch), old = readAll(source);
    const Decoded inMemory = decode(archive, old);
    EXPECT_EQ(inMemory.result, 0);
    EXPECT_TRUE(inMemory.target == expected) << "in-memory decode differs";
    fs::remove(rebuilt);
  }

  fs::path dir;
};

// Old and new versions that share most of their bytes in moved, edited and
// repeated pieces.
void generatedPair(uint32_t seed, Bytes& source, Bytes& target) {
  source = randomBytes(600000, seed);
  const Bytes fresh = randomBytes(200000, seed + 1);
  target.clear();
  target.insert(target.end(), source.begin() + 300000, source.begin() + 450000);  // moved
  target.insert(target.end(), fresh.begin(), fresh.begin() + 1000);               // new
  target.insert(target.end(), source.begin(), source.begin() + 200000);
  for (size_t i = 0; i < target.size(); i += 4093) target[i] ^= 0x5A;  // scattered edits
  const Bytes repeat(target.begin() + 1000, target.begin() + 101000);  // repeated far back
  target.insert(target.end(), repeat.begin(), repeat.end());
  target.insert(target.end(), fresh.begin() + 1000, fresh.end());
  target.insert(target.end(), 70000, 'z');  // a long run
}

TEST_F(RoundTrip, GeneratedDataBothEnginesSeveralLevels) {
  Bytes source, target;
  generatedPair(7, source, target);
  writeAll(dir / "old.bin", source);
  writeAll(dir / "new.bin", target);
  for (uint8_t engine : {0, 1})
    for (uint8_t level : {0, 4, 10}) check(dir / "old.bin", dir / "new.bin", engine, level);
}

TEST_F(RoundTrip, SmallAndDegenerateFiles) {
  const Bytes tiny = {'a', 'b', 'c'};
  const Bytes twenty(20, 'q');
  const Bytes random = randomBytes(5000, 9);
  struct Pair {
    Bytes source, target;
  } pairs[] = {{tiny, tiny}, {twenty, twenty}, {random, random}, {random, randomBytes(5000, 10)}, {tiny, random}};
  for (const Pair& p : pairs) {
    writeAll(dir / "old.bin", p.source);
    writeAll(dir / "new.bin", p.target);
    for (uint8_t engine : {0, 1}) check(dir / "old.bin", dir / "new.bin", engine, 4);
  }
}

// Real releases, downloaded into .cache/pairs by tools/fetch_pairs.sh, which
// the test command runs before any test.
TEST_F(RoundTrip, RealReleases) {
  const fs::path folder = fs::path(PLENVOK_SOURCE_DIR) / ".cache" / "pairs";
  const std::pair<const char*, const char*> pairs[] = {{"esbuild-0.19.0", "esbuild-0.19.2"},
                                                       {"typescript-5.3.3.js", "typescript-5.4.5.js"}};
  for (const auto& [from, to] : pairs) {
    if (!fs::exists(folder / from) || !fs::exists(folder / to))
      GTEST_SKIP() << "real pairs not available; tools/fetch_pairs.sh downloads them (tools/test.sh does first)";
    SCOPED_TRACE(to);
    for (uint8_t engine : {0, 1}) check(folder / from, folder / to, engine, 4);
  }
}

}  // namespace
}  // namespace plenvok
