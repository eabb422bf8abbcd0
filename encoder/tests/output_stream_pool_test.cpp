/*
 * Checks how the output stream pools write themselves to a file: a 32-bit little-endian count of
 * bytes first, then the elements. Block edges are tested, 655360 bytes for the byte pool. Each
 * test fills a pool, flushes it through `flushed`, and looks at the bytes read back. After a flush
 * the pool is released, but its `failed` flag stays.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "encoder/output_stream_pool.h"

namespace plenvok {
namespace {

namespace fs = std::filesystem;

template <typename Pool>
std::vector<uint8_t> flushed(Pool& pool) {
  // Uses one fixed name in the temp folder: each call creates the file, reads it back and removes
  // it.
  const fs::path path = fs::temp_directory_path() / "plenvok-pool-test.bin";
  BinaryFile out;
  EXPECT_TRUE(out.open(path, FileMode::CreateReadWrite));
  EXPECT_TRUE(pool.flush(out));
  EXPECT_TRUE(out.close());
  std::vector<uint8_t> bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  fs::remove(path);
  return bytes;
}

// Reads the length prefix at the front of the flushed bytes.
uint32_t lengthWord(const std::vector<uint8_t>& bytes) {
  uint32_t n;
  std::memcpy(&n, bytes.data(), 4);
  return n;
}

TEST(OutputStreamPool, EmptyPoolFlushesALengthOfZero) {
  BytePool pool;
  EXPECT_EQ(flushed(pool), (std::vector<uint8_t>{0, 0, 0, 0}));
  // After a flush the pool is released: a second flush writes nothing at all.
  EXPECT_TRUE(flushed(pool).empty());
}

TEST(OutputStreamPool, BlockBoundaries) {
  struct Case {
    size_t elements;
    uint32_t expectedLength;
  };
  // 655360 elements fill exactly one block, 655361 need a second one, and 1 element leaves most of
  // the first block unused. The values i × 13 (mod 256) are sampled every 4099th element, and the
  // last one is checked as well.
  for (Case c : {Case{655360, 655360}, Case{655361, 655361}, Case{1, 1}}) {
    BytePool pool;
    for (size_t i = 0; i < c.elements; ++i) pool.append(static_cast<uint8_t>(i * 13));
    EXPECT_EQ(pool.blocks.size(), c.elements > 655360 ? 2u : 1u);
    const auto bytes = flushed(pool);
    ASSERT_EQ(bytes.size(), 4 + c.expectedLength);
    EXPECT_EQ(lengthWord(bytes), c.expectedLength);
    for (size_t i = 0; i < c.elements; i += 4099) ASSERT_EQ(bytes[4 + i], static_cast<uint8_t>(i * 13)) << i;
    EXPECT_EQ(bytes.back(), static_cast<uint8_t>((c.elements - 1) * 13));
  }
}

TEST(OutputStreamPool, WideElementsAreWrittenLittleEndian) {
  FlagWordPool flags;
  // 32769 eight-byte words give 262152 bytes. The top bit is set on each word, so a flush that
  // dropped the high half would show.
  for (uint64_t i = 0; i < 32769; ++i) flags.append(i | 0x8000000000000000ull);
  const auto bytes = flushed(flags);
  EXPECT_EQ(lengthWord(bytes), 262152u);
  ASSERT_EQ(bytes.size(), 4u + 262152);
  uint64_t last;
  std::memcpy(&last, bytes.data() + bytes.size() - 8, 8);
  EXPECT_EQ(last, 32768 | 0x8000000000000000ull);

  WordPool offsets;
  offsets.append(0x04030201);
  EXPECT_EQ(flushed(offsets), (std::vector<uint8_t>{4, 0, 0, 0, 1, 2, 3, 4}));
}

TEST(OutputStreamPool, FourByteAppendAcrossABlockEnd) {
  BytePool pool;
  // 655358 zero bytes leave room for only two of the four bytes, so the total becomes 655362
  // across two blocks.
  for (size_t i = 0; i < 655358; ++i) pool.append(0);
  const uint8_t q[4] = {0x00, 0x00, 0xFF, 0xF1};
  pool.append4(q);  // two bytes fit in the first block, two go to a new one
  const auto bytes = flushed(pool);
  ASSERT_EQ(lengthWord(bytes), 655362u);
  EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 4, bytes.end()), (std::vector<uint8_t>{0x00, 0x00, 0xFF, 0xF1}));
}

TEST(OutputStreamPool, LostElementStaysVisibleAfterTheFlush) {
  BytePool pool;
  pool.append(1);
  // The flush must keep a lost element visible, so callers can still see it after writing.
  pool.failed = 1;  // as after a failed block allocation
  flushed(pool);
  EXPECT_EQ(pool.failed, 1);
}

}  // namespace
}  // namespace plenvok
