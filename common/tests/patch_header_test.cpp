/*
 * Checks the serialized patch header byte by byte and through its reader: where the fixed words
 * land, how the three UTF-16 strings are stored behind a big-endian length with scrambled units,
 * the check words at the end, what readPatchHeader refuses and which versions it accepts.
 * sampleHeader fills the fields the encoder sets, serializePatchHeader turns them into bytes, and
 * readBack parses those bytes into a freshly reset header and returns the reader's code. Tests
 * that corrupt or cut bytes work on copies of one good serialization, so each result traces to a
 * single change.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/patch_header.h"
#include "common/text.h"

namespace plenvok {
namespace {

// The two sizes and the two checksums are all distinct so that each can be told apart in the
// bytes; the strings go through writeField, bounded by kPathUnits or kVersionTextUnits units.
PatchHeader sampleHeader(std::u16string_view name, std::u16string_view from, std::u16string_view to) {
  PatchHeader h = makeEncoderHeader();
  h.versionMajor = 2;
  h.versionMinor = 55;
  h.versionBuild = 107;
  h.engine = 1;
  h.sourceSize = 123456;
  h.targetSize = 654321;
  h.sourceChecksum = 0xDEADBEEF;
  h.targetChecksum = 0x01020304;
  writeField(h.sourceFileName, kPathUnits, name);
  writeField(h.sourceVersion, kVersionTextUnits, from);
  writeField(h.targetVersion, kVersionTextUnits, to);
  return h;
}

// out is reset first so that no field left from an earlier call can pass for one the reader
// filled; the result is the reader's code, kHeaderOk or a refusal.
int readBack(const std::vector<uint8_t>& bytes, PatchHeader& out) {
  out = PatchHeader{};
  MemoryStream in(bytes.data(), bytes.size());
  return readPatchHeader(in, out);
}

// memcpy reads the word at any offset, including the unaligned 109, and takes its bytes in the
// host's byte order.
uint32_t wordAt(const std::vector<uint8_t>& b, size_t at) {
  uint32_t w;
  std::memcpy(&w, b.data() + at, 4);
  return w;
}

TEST(PatchHeader, FixedWordsAsWritten) {
  const auto bytes = serializePatchHeader(sampleHeader(u"", u"", u""));
  // 117 bytes of words and the engine byte, 3 empty strings, 4 words.
  ASSERT_EQ(bytes.size(), 117u + 6 + 16);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "BELU");
  EXPECT_EQ(wordAt(bytes, 16), 0x1000u);
  EXPECT_EQ(wordAt(bytes, 20), 0x1100u);
  EXPECT_EQ(wordAt(bytes, 24), 0x1110u);
  EXPECT_EQ(wordAt(bytes, 28), 16u);
  // Eleven words, from 40 through 80, must all be zero.
  for (size_t at = 40; at < 84; at += 4) EXPECT_EQ(wordAt(bytes, at), 0u);
  EXPECT_EQ(wordAt(bytes, 84), 1u);
  EXPECT_EQ(wordAt(bytes, 92), 0x0002376Bu);
  EXPECT_EQ(wordAt(bytes, 104), 0x000907E3u);
  // The single engine byte at 108 moves the next word to the odd offset 109.
  EXPECT_EQ(bytes[108], 1);
  EXPECT_EQ(wordAt(bytes, 109), 0xDEADBEEFu);
  // The placeholders are the last two words, both 0.
  EXPECT_EQ(wordAt(bytes, bytes.size() - 8), 0u);
  EXPECT_EQ(wordAt(bytes, bytes.size() - 4), 0u);
}

TEST(PatchHeader, StringsAreScrambledWithBigEndianLength) {
  const auto bytes = serializePatchHeader(sampleHeader(u"C:\\dir\\app.exe", u"", u"v2"));
  // sourceFileName keeps only the final component: "app.exe", n = 7.
  EXPECT_EQ(bytes[117], 0);
  EXPECT_EQ(bytes[118], 7);
  // Each unit is XORed with the low byte of n plus its index and stored low byte first, so 'a' at
  // index 0 becomes 'a' ^ 7 and 'p' at index 1 becomes 'p' ^ 8, each followed by a high byte of 0.
  EXPECT_EQ(bytes[119], 'a' ^ 7);
  EXPECT_EQ(bytes[120], 0);
  EXPECT_EQ(bytes[121], 'p' ^ 8);
  // Empty sourceVersion: the two length bytes alone.
  const size_t second = 119 + 14;
  // second is 133, because the name's length bytes at 117 and 118 and its 7 units of 2 bytes end
  // there; "v2" follows the two zero length bytes, so its length 2 sits at second + 3 and its
  // first unit is 'v' ^ 2.
  EXPECT_EQ(bytes[second], 0);
  EXPECT_EQ(bytes[second + 1], 0);
  EXPECT_EQ(bytes[second + 3], 2);
  EXPECT_EQ(bytes[second + 4], 'v' ^ 2);
}

TEST(PatchHeader, EmptyStringChangesTheCheckByNothing) {
  const auto a = serializePatchHeader(sampleHeader(u"x", u"", u"y"));
  const auto b = serializePatchHeader(sampleHeader(u"x", u"", u""));
  // X sits after the strings; b lacks the 4 bytes of "y" (2 length + 2 unit).
  const uint32_t xa = wordAt(a, a.size() - 16);
  const uint32_t xb = wordAt(b, b.size() - 16);
  EXPECT_EQ(xa ^ xb, 1u);  // only the length 1 of "y" differs
}

TEST(PatchHeader, RoundTrip) {
  // The second set has units outside ASCII, one of them (U+2122) with a nonzero high byte, so
  // units wider than a byte must also survive the scrambling.
  for (auto [name, from, to] : {std::tuple{u"", u"", u""}, std::tuple{u"old.bin", u"1.0", u"2.0 \u00e9\u2122"}}) {
    const PatchHeader written = sampleHeader(name, from, to);
    const auto bytes = serializePatchHeader(written);
    PatchHeader read;
    ASSERT_EQ(readBack(bytes, read), kHeaderOk);
    EXPECT_EQ(read.versionMajor, 2u);
    EXPECT_EQ(read.versionMinor, 55u);
    EXPECT_EQ(read.versionBuild, 107u);
    EXPECT_EQ(read.engine, 1);
    EXPECT_EQ(read.blockSize, 16u);
    EXPECT_EQ(read.sourceSize, 123456u);
    EXPECT_EQ(read.targetSize, 654321u);
    EXPECT_EQ(read.sourceChecksum, 0xDEADBEEFu);
    EXPECT_EQ(read.targetChecksum, 0x01020304u);
    EXPECT_EQ(read.reservedWord12, 1u);
    EXPECT_EQ(read.packedVersion, kPackedVersion);
    EXPECT_EQ(read.reservedWords14to16[2], 0x000907E3u);
    EXPECT_EQ(std::u16string(read.sourceFileName), name);
    EXPECT_EQ(std::u16string(read.sourceVersion), from);
    EXPECT_EQ(std::u16string(read.targetVersion), to);
    // The count stops 8 bytes short of the serialized size, leaving out the two placeholder words.
    EXPECT_EQ(read.bytesRead, static_cast<int32_t>(bytes.size() - 8));
  }
}

TEST(PatchHeader, ReaderRefusals) {
  const auto good = serializePatchHeader(sampleHeader(u"old.bin", u"1.0", u"2.0"));
  PatchHeader out;
  struct Case {
    const char* what;
    size_t offset;  // byte to change
    uint8_t value;  // XORed into it
    int expected;
  } cases[] = {
      {"wrong magic", 0, 0x01, kHeaderNotAnArchive},
      {"flipped bit in the target size", 36, 0x10, 2},
      {"flipped bit in a reserved word", 60, 0x80, 2},
      {"changed engine byte", 108, 0x02, 2},
      {"changed string character", 119, 0x01, 1},
      {"stored check word X", good.size() - 16, 0x01, 1},
      {"stored sum word", good.size() - 12, 0x01, 1},
  };
  // Each case damages one byte of a fresh copy of good. The magic gives kHeaderNotAnArchive, a
  // fixed field before the strings gives 2, and a string unit or a check word gives 1.
  for (const Case& c : cases) {
    auto bytes = good;
    bytes[c.offset] ^= c.value;
    EXPECT_EQ(readBack(bytes, out), c.expected) << c.what;
  }
}

TEST(PatchHeader, VersionGate) {
  // The accepted range ends at 2.64: 2.65, 3.0 and an all-ones major need a newer decoder, while
  // 1.0 and 0.0 are still read.
  for (auto [major, minor, expected] :
       {std::tuple{2u, 64u, kHeaderOk}, std::tuple{2u, 65u, kHeaderNeedsNewerDecoder},
        std::tuple{3u, 0u, kHeaderNeedsNewerDecoder}, std::tuple{0xFFFFFFFFu, 0u, kHeaderNeedsNewerDecoder},
        std::tuple{1u, 0u, kHeaderOk}, std::tuple{0u, 0u, kHeaderOk}}) {
    PatchHeader h = sampleHeader(u"a", u"b", u"c");
    h.versionMajor = major;
    h.versionMinor = minor;
    PatchHeader out;
    EXPECT_EQ(readBack(serializePatchHeader(h), out), expected) << major << "." << minor;
  }
}

TEST(PatchHeader, TruncatedFiles) {
  PatchHeader out;
  // Only the magic: the major version reads as all ones.
  EXPECT_EQ(readBack({'B', 'E', 'L', 'U'}, out), kHeaderNeedsNewerDecoder);
  // With no bytes at all the magic cannot match, and that is reported as not an archive rather
  // than as a newer version.
  EXPECT_EQ(readBack({}, out), kHeaderNotAnArchive);
  // Cut in the middle of the strings: the checks fail, nothing is read past the end.
  auto bytes = serializePatchHeader(sampleHeader(u"old.bin", u"1.0", u"2.0"));
  // 125 bytes end inside the name "old.bin", whose units fill bytes 119 to 132.
  bytes.resize(125);
  EXPECT_GT(readBack(bytes, out), 0);
}

TEST(PatchHeader, OverlongVersionTextIsCutToItsField) {
  // A foreign archive may carry up to 255 units; the field keeps 31 and a zero.
  PatchHeader h = sampleHeader(u"a", u"", u"");
  auto bytes = serializePatchHeader(h);
  // Keeps the 117 fixed bytes and the 4 bytes of the name "a", then appends a 100-unit
  // sourceVersion scrambled the way the writer scrambles, and an empty targetVersion with no check
  // words after it.
  std::vector<uint8_t> patched(bytes.begin(), bytes.begin() + 117 + 4 /* name "a" */);
  const size_t n = 100;
  patched.push_back(0);
  patched.push_back(n);
  std::u16string text(n, u'z');
  for (size_t i = 0; i < n; ++i) {
    const uint16_t unit = text[i] ^ ((n + i) & 0xFF);
    patched.push_back(uint8_t(unit));
    patched.push_back(uint8_t(unit >> 8));
  }
  patched.push_back(0);
  patched.push_back(0);
  PatchHeader out;
  EXPECT_EQ(readBack(patched, out), 2);  // the check words are missing: both read as all ones
  EXPECT_EQ(std::u16string(out.sourceVersion), std::u16string(31, u'z'));
  EXPECT_EQ(out.targetVersion[0], 0);
}

}  // namespace
}  // namespace plenvok
