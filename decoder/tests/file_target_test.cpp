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
  for (size_t history : {size_t(0), size_t(1) << 20}) {
    for (uint32_t round = 0; round < 4; ++round) {
      std::mt19937 rng(round * 7 + uint32_t(history));
      Bytes model;
      {
        FileTarget target;
        ASSERT_TRUE(target.create(path, history));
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
                  << "read back at " << at << " of " << model.size();
              break;
            }
          }
        }
        ASSERT_TRUE(target.finish());
        EXPECT_EQ(target.checksum(), checksumOf(model));
      }
      ASSERT_EQ(fs::file_size(path), model.size());
      EXPECT_TRUE(readFile(path) == model) << "history " << history << ", round " << round;
    }
  }
  fs::remove(path);
}

}  // namespace
}  // namespace plenvok
