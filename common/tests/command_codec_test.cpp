/*
 * Checks the copy-length code in its short and escaped forms and that lengths decode back to
 * themselves. It also checks that BitWordWriter packs one bit per command into 64-bit words, which
 * BitWordReader hands back in the same order.
 */
#include <gtest/gtest.h>

#include <vector>

#include "common/command_codec.h"

namespace plenvok {
namespace {

// 0xFFF0F still has a short form; one more, 0xFFF10, needs the escape, which sets high and low
// both to 0xFF and adds five extra bytes.
TEST(CopyLengthCode, ShortAndEscapedForms) {
  const auto longest_short = encodeCopyLength(0xFFF0F);
  EXPECT_FALSE(longest_short.escaped);
  EXPECT_EQ(longest_short.high, 0xFF);
  EXPECT_EQ(longest_short.low, 0xF0);
  ASSERT_EQ(longest_short.extraCount, 1);
  EXPECT_EQ(longest_short.extra[0], 0x0F);

  const auto escaped = encodeCopyLength(0xFFF10);
  EXPECT_TRUE(escaped.escaped);
  EXPECT_EQ(escaped.high, 0xFF);
  EXPECT_EQ(escaped.low, 0xFF);
  ASSERT_EQ(escaped.extraCount, 5);
  const uint8_t expected[5] = {0x00, 0x00, 0xFF, 0xF1, 0x00};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(escaped.extra[i], expected[i]);

  // 83 is carried as high 0, low 5 and extra byte 3, matching 5 * 16 + 3.
  const auto copy83 = encodeCopyLength(83);
  EXPECT_EQ(copy83.high, 0x00);
  EXPECT_EQ(copy83.low, 0x05);
  EXPECT_EQ(copy83.extra[0], 0x03);
}

TEST(CopyLengthCode, RoundTrips) {
  // Lengths on both sides of the escape and up to 0xFFFFFFFF. The decoder takes q from high and
  // low or from the extra bytes, whichever isEscapedLength picks, then finishes the length with
  // the last extra byte.
  for (uint64_t m : {8ull, 15ull, 16ull, 83ull, 65534ull, 0xFFF0Full, 0xFFF10ull, 0x7FFFFFFFull, 0xFFFFFFFFull}) {
    const auto code = encodeCopyLength(m);
    const uint32_t q = code.escaped ? escapedLengthQ(code.extra) : shortLengthQ(code.high, code.low);
    EXPECT_EQ(isEscapedLength(code.high, code.low), code.escaped);
    EXPECT_EQ(copyLength(q, code.extra[code.extraCount - 1]), m);
  }
}

// Collects each full word the writer hands to the sink; finish flushes a partly filled word.
std::vector<uint64_t> pack(const std::vector<bool>& bits) {
  std::vector<uint64_t> words;
  BitWordWriter writer;
  auto sink = [&](uint64_t w) { words.push_back(w); };
  for (bool b : bits) writer.push(b, sink);
  writer.finish(sink);
  return words;
}

// A full word holds the first command in bit 0 and the 64th in bit 63. The 65th command, flushed
// alone, lands in bit 63 of a second word.
TEST(BitWords, SixtyFourAndSixtyFiveCommands) {
  std::vector<bool> bits(64, false);
  bits[0] = true;
  bits[63] = true;
  auto words = pack(bits);
  ASSERT_EQ(words.size(), 1u);
  EXPECT_EQ(words[0], 0x8000000000000001ull);

  bits.push_back(true);
  words = pack(bits);
  ASSERT_EQ(words.size(), 2u);
  EXPECT_EQ(words[1], 0x8000000000000000ull);

  EXPECT_EQ(pack({false}), std::vector<uint64_t>{0});
  // With nothing pushed, finish writes no word at all.
  EXPECT_TRUE(pack({}).empty());
}

// 200 commands fill three words and part of a fourth. The reader is loaded with the first word and
// asks the callback for each later one.
TEST(BitWords, ReaderTakesBitsInWriterOrder) {
  std::vector<bool> bits;
  for (int i = 0; i < 200; ++i) bits.push_back((i * 7) % 3 == 0);
  const auto words = pack(bits);
  BitWordReader reader;
  size_t next = 0;
  reader.load(words[next++]);
  for (size_t i = 0; i < bits.size(); ++i) {
    EXPECT_EQ(reader.take([&] { return words[next++]; }), bits[i]) << i;
  }
}

}  // namespace
}  // namespace plenvok
