// The target file: appends of every kind and read-backs from the buffer and
// from the file, over many rounds of the buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>

#include "testing/archive_builder.h"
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
      int farViews = 0;  // views of bytes long handed on
      const std::string what = "history " + std::to_string(c.history) + ", expected size " +
                               std::to_string(c.expectedSize) + ", round " + std::to_string(round);
      {
        FileTarget target;
        ASSERT_TRUE(target.create(path, c.history, c.expectedSize));
        for (int step = 1; model.size() < 5'000'000; ++step) {
          // Now and then every short view of the recent end, where what was
          // handed on meets what is still in the buffer.
          if (step % 40 == 0) {
            for (uint64_t at = model.size() > 300000 ? model.size() - 300000 : 0; at < model.size(); ++at) {
              if (const uint8_t* shown = target.view(at, 1)) {
                const size_t reach = std::min<uint64_t>(TargetOutput::kShortRun, model.size() - at);
                ASSERT_TRUE(std::equal(shown, shown + reach, model.begin() + at)) << what << ": short view at " << at;
              }
            }
          }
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
              // A view shows the same bytes: kShortRun of them at least,
              // as far as there are bytes.
              if (const uint8_t* shown = target.view(at, n)) {
                const size_t reach = std::min<uint64_t>(std::max(n, TargetOutput::kShortRun), model.size() - at);
                ASSERT_TRUE(std::equal(shown, shown + reach, model.begin() + at)) << what << ": view at " << at;
                if (at + (2 << 20) < model.size()) ++farViews;
              }
              break;
            }
          }
        }
        ASSERT_TRUE(target.finish());
        EXPECT_EQ(target.checksum(), checksumOf(model));
        ASSERT_FALSE(fs::exists(path)) << "written beside its name until it is kept";
        ASSERT_TRUE(target.keep());
#ifndef _WIN32
        // With the size announced and copies from the target expected, the
        // file is mapped and bytes handed on long ago are viewed in place.
        EXPECT_EQ(farViews > 0, c.history > 0 && c.expectedSize > 0) << what;
#endif
      }
      ASSERT_EQ(fs::file_size(path), model.size());
      EXPECT_TRUE(readAll(path) == model) << what;
      fs::remove(path);
    }
  }
}

}  // namespace
}  // namespace plenvok
