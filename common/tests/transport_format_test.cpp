// The pieces of the transport form that the coder and the restorer must
// agree on: values read back as written, or refused.
#include <gtest/gtest.h>

#include <vector>

#include "common/transport_format.h"

namespace plenvok {
namespace {

TEST(TransportFormat, VarintsReadBackOrFail) {
  for (const uint64_t value : {uint64_t(0), uint64_t(127), uint64_t(128), uint64_t(65535), uint64_t(0xFFFFFFFFF)}) {
    uint8_t bytes[kMaxVarintBytes];
    const size_t n = putVarint(value, bytes);
    StreamCursor cursor({bytes, n});
    EXPECT_EQ(cursor.varint(36), value);
    EXPECT_TRUE(cursor.atEnd() && !cursor.failed()) << value;
  }
  struct Bad {
    std::vector<uint8_t> bytes;
    unsigned bits;
  } bad[] = {
      {{0x80}, 16},                          // runs past the end
      {{0xFF, 0xFF, 0x04}, 16},              // above 16 bits
      {{0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, 32},  // more bytes than 32 bits take
  };
  for (const Bad& b : bad) {
    StreamCursor cursor({b.bytes.data(), b.bytes.size()});
    EXPECT_EQ(cursor.varint(b.bits), 0u);
    EXPECT_TRUE(cursor.failed());
    EXPECT_EQ(cursor.byte(), 0u);  // and stays failed
  }
}

TEST(TransportFormat, PositionsAndLengthsComeBackAcrossTheWrap) {
  for (const uint32_t expected : {0u, 5u, 16u, 0xFFFFFFF7u}) {
    for (const uint32_t position : {0u, 16u, 0xFFFFFFF0u, expected + 300, expected - 300, expected + 7}) {
      const int32_t blocks = nearBlocks(expected, position);
      EXPECT_EQ(nearPosition(expected, unzigzag(zigzag(blocks)), uint8_t(position & 15)), position);
    }
    for (const uint32_t length : {0u, 1u, 11u, 65535u}) {
      const AlignedLength aligned = alignedLength(expected, length);
      uint64_t back = 0;
      EXPECT_TRUE(lengthFromAligned(expected, aligned.blocks, aligned.low, back));
      EXPECT_EQ(back, length);
    }
  }
  uint64_t length = 0;
  EXPECT_FALSE(lengthFromAligned(7, 0, 3, length));  // would be negative
}

}  // namespace
}  // namespace plenvok
