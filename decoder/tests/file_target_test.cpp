// The target file: appends of every kind and read-backs from the buffer and
// from the file, over many rounds of the buffer.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "archive_builder.h"
#include "decoder/source_target.h"

namespace plenvok {
namespace {

using namespace test;
namespace fs = std::filesystem;

TEST(FileTarget, WrittenFileAndReadBacksMatchEverythingAppended) {
  const fs::path path = fs::temp_directory_path() /
                        ("plenvok-file-target-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  const Bytes pool = randomBytes(1 << 20, 41);
  // History kept in memory, and the size announced beforehand: with both,
  // bytes handed on are read back through a mapping where the platform
  // allows it (up to the announced size; reads beyond it and without a
  // mapping go to the file).
  struct Case {
    size_t history;
    uint64_t expectedSize;
  } cases[] = {{0, 0}, {1 << 20, 0}, {0, 6'000'000}, {1 << 20, 6'000'000}, {1 << 20, 4'000'000}};
  for (const Case& c : cases) {
    for (uint32_t round = 0; round < 2; ++round) {
      std::mt19937 rng(round * 7 + uint32_t(c.history + c.expectedSize));
      Bytes model;
      const std::string what = "history " + std::to_string(c.history) + ", expected size " +
                               std::to_string(c.expectedSize) + ", round " + std::to_string(round);
      {
        FileTarget target;
        ASSERT_TRUE(target.create(path, c.history, c.expectedSize));
        while (model.size() < 5'000'000) {
          const size_t from = rng() % (pool.size() - 70000);
          const uint8_t* bytes = pool.data() + from;
          switch (rng() % 4) {
            case 0: {  // short run, moved as one block
              const size_t n = 1 + rng() % TargetOutput::kShortRun;
              target.appendShort(bytes, n);
              model.insert(model.end(), bytes, bytes + n);
              break;
            }
            case 1: {  // long run, possibly across pieces
              const size_t n = rng() % 65536;
              target.append(bytes, n);
              model.insert(model.end(), bytes, bytes + n);
              break;
            }
            case 2: {  // written in place
              const size_t n = 1 + rng() % 65535;
              uint8_t* out = target.appendInPlace(n);
              std::memcpy(out, bytes, std::max(n, TargetOutput::kShortRun));
              target.commit(n);
              model.insert(model.end(), bytes, bytes + n);
              break;
            }
            case 3: {  // read back from anywhere before the end
              if (model.empty()) break;
              const uint64_t at = rng() % model.size();
              const size_t n = 1 + rng() % 65520;
              Bytes got(n);
              const size_t read = target.readAt(at, got.data(), n);
              ASSERT_EQ(read, std::min<uint64_t>(n, model.size() - at));
              ASSERT_TRUE(std::equal(got.begin(), got.begin() + read, model.begin() + at))
                  << what << ": read back at " << at << " of " << model.size();
              break;
            }
          }
        }
        ASSERT_TRUE(target.finish());
        EXPECT_EQ(target.checksum(), checksumOf(model));
      }
      ASSERT_EQ(fs::file_size(path), model.size());
      EXPECT_TRUE(readFile(path) == model) << what;
    }
  }
  fs::remove(path);
}

}  // namespace
}  // namespace plenvok
