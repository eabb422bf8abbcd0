#include <gtest/gtest.h>

#include "testing/archive_builder.h"
#include "common/byte_stream.h"
#include "decode_helpers.h"
#include "decoder/input_pool.h"

namespace plenvok {
namespace {

using test::Bytes;

void putWord(Bytes& out, uint32_t w) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(w >> (8 * i)));
}

// One segment with an explicit length prefix, then a marker segment behind it.
Bytes segment(int32_t length, const Bytes& body) {
  Bytes out;
  putWord(out, uint32_t(length));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

TEST(InputPool, EmptySegmentYieldsAllOnesAndExhausts) {
  const Bytes data = segment(0, {});
  MemoryStream in(data.data(), data.size());
  OffsetPool pool;
  pool.open(&in);
  EXPECT_FALSE(pool.exhausted());
  EXPECT_EQ(pool.next(), 0xFFFFFFFFu);
  EXPECT_TRUE(pool.exhausted());
}

TEST(InputPool, NullStreamStaysEmpty) {
  FlagWordPool pool;
  pool.open(nullptr);
  EXPECT_EQ(pool.next(), ~uint64_t(0));
}

TEST(InputPool, WholeElementsThenAllOnes) {
  // 8 bytes are two offsets; a 9-byte segment has a partial third element,
  // which is never read.
  for (int32_t length : {8, 9, 11}) {
    Bytes body = {1, 0, 0, 0, 2, 0, 0, 0, 0x33, 0x33, 0x33};
    body.resize(size_t(length));
    Bytes data = segment(length, body);
    const Bytes marker = segment(3, {7, 7, 7});
    data.insert(data.end(), marker.begin(), marker.end());
    MemoryStream in(data.data(), data.size());
    OffsetPool pool;
    pool.open(&in);
    EXPECT_EQ(in.tell(), int64_t(4 + length)) << "the stream stands at the next segment";
    EXPECT_EQ(pool.next(), 1u);
    EXPECT_EQ(pool.next(), 2u);
    EXPECT_EQ(pool.next(), 0xFFFFFFFFu) << length;
    EXPECT_TRUE(pool.exhausted());
    EXPECT_EQ(pool.next(), 0xFFFFFFFFu);
  }
}

TEST(InputPool, LiteralWindowRefillsInPlaceAndByReads) {
  // The window holds the bytes as stored (masked), whether it views the
  // stream's memory or was read; 64 bytes behind the segment let it view.
  const size_t n = 0x100000 + 1;
  const Bytes stored = test::randomBytes(n, 5);
  Bytes data = segment(int32_t(n), stored);
  data.resize(data.size() + LiteralPool::kSpareBytes, 0xEE);
  MemoryStream inPlace(data.data(), data.size());
  test::ReadOnlyStream byReads(data);
  for (ByteStream* in : {static_cast<ByteStream*>(&inPlace), static_cast<ByteStream*>(&byReads)}) {
    LiteralPool pool;
    pool.open(in);
    EXPECT_EQ(in->tell(), int64_t(4 + n));
    EXPECT_EQ(pool.windowCount(), 0x100000u);
    EXPECT_TRUE(std::equal(stored.begin(), stored.begin() + 0x100000, pool.current()));
    pool.advance(0x100000);
    ASSERT_TRUE(pool.refill());
    EXPECT_EQ(pool.windowCount(), 1u);
    EXPECT_EQ(pool.next(), stored.back());
    EXPECT_FALSE(pool.refill());
  }
}

TEST(InputPool, InterleavedPoolsReadTheirOwnSegments) {
  // Two segments larger than their windows, read alternately.
  Bytes first, second;
  for (uint32_t i = 0; i < 0x10000 + 100; ++i) putWord(first, i);
  for (uint32_t i = 0; i < 0x10000 + 100; ++i) putWord(second, ~i);
  Bytes data = segment(int32_t(first.size()), first);
  const Bytes tail = segment(int32_t(second.size()), second);
  data.insert(data.end(), tail.begin(), tail.end());
  MemoryStream in(data.data(), data.size());
  OffsetPool a, b;
  a.open(&in);
  b.open(&in);
  for (uint32_t i = 0; i < 0x10000 + 100; ++i) {
    ASSERT_EQ(a.next(), i);
    ASSERT_EQ(b.next(), ~i);
  }
  EXPECT_EQ(a.next(), 0xFFFFFFFFu);
  EXPECT_EQ(b.next(), 0xFFFFFFFFu);
}

TEST(InputPool, LengthsFromTheArchiveNeverSizeTheWindowBeyondTheFile) {
  // Negative: nothing is read, the stream stays behind the prefix.
  {
    const Bytes data = segment(-8, {1, 2, 3, 4, 5, 6, 7, 8});
    MemoryStream in(data.data(), data.size());
    LengthBytePool pool;
    pool.open(&in);
    EXPECT_EQ(pool.windowCount(), 0u);
    EXPECT_EQ(in.tell(), 4);
    EXPECT_EQ(pool.next(), 0xFF);
    EXPECT_TRUE(pool.exhausted());
  }
  // Larger than the file: the window is capped at its capacity, the missing
  // part reads short, and requests past the window stay inside it.
  {
    const Bytes data = segment(0x7FFFFFFF, {9, 8, 7});
    MemoryStream in(data.data(), data.size());
    LengthBytePool pool;
    pool.open(&in);
    EXPECT_EQ(pool.windowCount(), LengthBytePool::kCapacity);
    EXPECT_EQ(pool.next(), 9);
    EXPECT_EQ(pool.next(), 8);
    EXPECT_EQ(pool.next(), 7);
    for (uint64_t i = 3; i < LengthBytePool::kCapacity; ++i) EXPECT_EQ(pool.next(), 0);
    // The archive has nothing more for this segment: exhausted, not stale
    // values forever.
    EXPECT_EQ(pool.next(), 0xFF);
    EXPECT_TRUE(pool.exhausted());
  }
  // A short claim the archive cuts short: the failed refill must not shrink
  // the window under the read index (every later request stays inside it).
  {
    const Bytes data = segment(37, {1, 2, 3, 4, 5});
    MemoryStream in(data.data(), data.size());
    LengthBytePool pool;
    pool.open(&in);
    EXPECT_EQ(pool.windowCount(), 37u);
    for (int i = 0; i < 37; ++i) pool.next();
    for (int i = 0; i < 5; ++i) EXPECT_EQ(pool.next(), 0xFF);
    EXPECT_TRUE(pool.exhausted());
  }
}

}  // namespace
}  // namespace plenvok
