#include <gtest/gtest.h>

#include "encoder_test_support.h"
#include "file_chunks.h"

namespace plenvok::test {
namespace {

// Chunks as the engines see them: their bytes and the 16 bytes after a
// short one.
std::vector<Bytes> chunksOf(const fs::path& path) {
  BinaryFile file;
  EXPECT_TRUE(file.open(path, FileMode::Read));
  FileChunks chunks(file);
  EXPECT_TRUE(chunks.ready());
  std::vector<Bytes> seen;
  const uint8_t* chunk;
  for (size_t n; (n = chunks.next(chunk)) > 0;) seen.emplace_back(chunk, chunk + (n < 24 ? n + 16 : n));
  return seen;
}

// The chunks give the file back whole, and a chunk shorter than 24 bytes is
// followed by zeros however the previous one ended in the shared buffer.
TEST(FileChunks, GiveTheFileInOrderAndPadShortChunks) {
  ScratchDir dir;
  for (const size_t size : {size_t(10), size_t(23), size_t(24), kReadChunk, 2 * kReadChunk + 9}) {
    SCOPED_TRACE(size);
    const Bytes data = randomBytes(size, 5);
    writeAll(dir / "file", data);
    const std::vector<Bytes> read = chunksOf(dir / "file");
    ASSERT_EQ(read.size(), (size + kReadChunk - 1) / kReadChunk);

    Bytes joined;
    for (const Bytes& chunk : read) joined.insert(joined.end(), chunk.begin(), chunk.begin() + std::min(chunk.size(), kReadChunk));
    const size_t tail = size % kReadChunk;
    if (tail > 0 && tail < 24) {
      EXPECT_EQ(Bytes(read.back().end() - 16, read.back().end()), Bytes(16, 0));
      joined.resize(joined.size() - 16);
    }
    EXPECT_EQ(joined, data);
  }
}

}  // namespace
}  // namespace plenvok::test
