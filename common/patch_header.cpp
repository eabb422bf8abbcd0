/*
 * Builds and parses the archive header, with HeaderChecks computing the two check words the same
 * way on both sides. The writer and the reader walk the same fields in the same order: the magic,
 * the 26 words listed by forEachHeaderWord, the engine byte, the two checksums and three
 * length-prefixed texts. Each field is fed to HeaderChecks as it passes. The writer then appends
 * the check words and two zero placeholders; the reader recomputes the checks and counts how many
 * stored ones disagree. HeaderReader also adds every byte it actually got to header.bytesRead.
 */
#include "patch_header.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "checksum.h"
#include "text.h"

namespace plenvok {
namespace {

// Feeds both check values as the header goes by, in file order.
struct HeaderChecks {
  // sum is an Adler-32 over the words and texts in file order; xorOfWords and stringLengths are
  // folded into the first check word.
  uint32_t sum = kChecksumSeed;
  uint32_t xorOfWords = 0;
  uint32_t stringLengths = 0;

  void word(uint32_t w) {
    uint8_t le[4] = {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)};
    sum = adler32Update(sum, le, 4);
    xorOfWords ^= w;
  }
  void text(std::u16string_view units) {
    const std::string narrow = narrowForm(units);
    // A text is hashed through its narrow form, then its unit count as four little-endian bytes,
    // so the count is covered even when the narrow form is empty.
    if (!narrow.empty()) sum = adler32Update(sum, narrow.data(), narrow.size());
    const uint32_t n = static_cast<uint32_t>(units.size());
    uint8_t le[4] = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
    sum = adler32Update(sum, le, 4);
    stringLengths ^= n;
  }
  // The writer stores this value and then this value XOR sum; readPatchHeader compares both
  // against its own run.
  uint32_t check() const { return ~xorOfWords ^ stringLengths; }
};

void putWord(std::vector<uint8_t>& out, uint32_t w) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(w >> (8 * i)));
}

std::u16string_view headerText(const char16_t* field, size_t capacity) {
  const size_t n = std::min<size_t>(fieldLength(field, capacity), kMaxHeaderStringUnits);
  return {field, n};
}

void putText(std::vector<uint8_t>& out, std::u16string_view text) {
  const size_t n = text.size();
  // The first length byte is always 0 and the second carries the count, which the callers keep at
  // 255 or less. Each unit is XORed with (n + i) & 0xFF: for n = 3 the units are XORed with 3, 4,
  // 5.
  out.push_back(0);
  out.push_back(static_cast<uint8_t>(n));
  for (size_t i = 0; i < n; ++i) {
    const uint16_t unit = text[i] ^ static_cast<uint16_t>((n + i) & 0xFF);
    out.push_back(uint8_t(unit));
    out.push_back(uint8_t(unit >> 8));
  }
}

// The 26 words between the magic and the engine byte, in file order, as
// pointers into the record.
template <typename Header, typename F>
void forEachHeaderWord(Header& h, uint32_t (&format)[3], F f) {
  f(h.versionMajor);
  f(h.versionMinor);
  f(h.versionBuild);
  for (auto& w : format) f(w);
  f(h.blockSize);
  f(h.sourceSize);
  f(h.targetSize);
  for (auto& w : h.reservedWords1to11) f(w);
  f(h.reservedWord12);
  f(h.reservedWord13);
  f(h.packedVersion);
  for (auto& w : h.reservedWords14to16) f(w);
}

}  // namespace

// Value-initialisation zeroes every field, so the texts are empty and zero-terminated and the
// other reserved words go out as 0.
PatchHeader makeEncoderHeader() {
  PatchHeader h{};
  h.blockSize = kBlockSize;
  h.reservedWord12 = kReservedWord12;
  h.packedVersion = kPackedVersion;
  h.reservedWords14to16[2] = kReservedWord16;
  return h;
}

namespace {

std::vector<uint8_t> serializeWithName(const PatchHeader& header, std::u16string_view name) {
  std::vector<uint8_t> out;
  out.reserve(1024);
  HeaderChecks checks;
  auto word = [&](uint32_t w) {
    putWord(out, w);
    checks.word(w);
  };
  word(kPatchMagic);
  uint32_t format[3] = {kFormatWord1, kFormatWord2, kFormatWord3};
  // forEachHeaderWord hands out writable references, so it walks a copy of the const header.
  PatchHeader copy = header;
  forEachHeaderWord(copy, format, [&](uint32_t& w) { word(w); });
  out.push_back(header.engine);
  // The engine goes out as one byte but enters the checks as a full word; readPatchHeader does the
  // same, so both sides agree.
  checks.word(header.engine);
  word(header.sourceChecksum);
  word(header.targetChecksum);

  // The name is cut here to 255 units; headerText cuts the version texts to their zero-terminated
  // length and 255 units.
  const std::u16string_view texts[3] = {
      name.substr(0, std::min<size_t>(name.size(), kMaxHeaderStringUnits)),
      headerText(header.sourceVersion, kVersionTextUnits),
      headerText(header.targetVersion, kVersionTextUnits),
  };
  for (auto text : texts) {
    putText(out, text);
    checks.text(text);
  }
  const uint32_t x = checks.check();
  putWord(out, x);
  putWord(out, x ^ checks.sum);
  putWord(out, 0);  // commandCount, rewritten at the end of the job
  putWord(out, 0);  // literalByteCount, likewise
  return out;
}

std::u16string_view storedName(const PatchHeader& header) {
  return std::u16string_view(header.sourceFileName, fieldLength(header.sourceFileName, kPathUnits));
}

}  // namespace

std::vector<uint8_t> serializePatchHeader(const PatchHeader& header) {
  return serializeWithName(header, fileNameOf(storedName(header)));
}

std::vector<uint8_t> serializePatchHeaderVerbatim(const PatchHeader& header) {
  return serializeWithName(header, storedName(header));
}

namespace {

class HeaderReader {
 public:
  HeaderReader(ByteStream& in, PatchHeader& h) : in_(in), h_(h) {}

  uint32_t word() {
    uint8_t b[4] = {0xFF, 0xFF, 0xFF, 0xFF};  // what is not there reads as all ones
    count(in_.read(b, 4));
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  }
  bool byte(uint8_t& value) {
    const bool ok = in_.read(&value, 1) == 1;
    count(ok ? 1 : 0);
    return ok;
  }
  // Returns the units read (nothing when the length bytes are missing).
  bool text(std::u16string& units) {
    uint8_t high, n;
    if (!byte(high) || !byte(n)) return false;
    // Units start as 0xFFFF and missing bytes read as 0xFF, so a text cut short by the end of the
    // stream still has n units. The high length byte is read and counted but not used.
    units.assign(n, u'\xFFFF');
    for (size_t i = 0; i < n; ++i) {
      uint8_t b[2] = {0xFF, 0xFF};
      count(in_.read(b, 2));
      units[i] = static_cast<char16_t>((b[0] | b[1] << 8) ^ ((n + i) & 0xFF));
    }
    return true;
  }

 private:
  // Only bytes actually delivered are counted, so a stream that ends early leaves bytesRead below
  // the header's length.
  void count(size_t n) { h_.bytesRead += static_cast<int32_t>(n); }
  ByteStream& in_;
  PatchHeader& h_;
};

void storeText(char16_t* field, size_t capacity, std::u16string_view text) {
  // At most capacity - 1 units are copied and nothing is written after them, so the terminating
  // zero comes from the zero-filled header the caller supplies.
  const size_t n = std::min(text.size(), capacity - 1);
  std::copy_n(text.data(), n, field);
}

}  // namespace

int readPatchHeader(ByteStream& archive, PatchHeader& header) {
  HeaderReader in(archive, header);
  HeaderChecks checks;

  const uint32_t magic = in.word();
  // Without the magic no check is made; the version test below comes before the rest of the header
  // is read, so a newer archive is refused early.
  if (magic != kPatchMagic) return kHeaderNotAnArchive;
  checks.word(magic);

  header.versionMajor = in.word();
  header.versionMinor = in.word();
  header.versionBuild = in.word();
  if (header.versionMajor > kMaxVersionMajor || header.versionMinor > kMaxVersionMinor)
    return kHeaderNeedsNewerDecoder;

  uint32_t format[3];
  int index = 0;
  forEachHeaderWord(header, format, [&](uint32_t& w) {
    // The first three calls get the version words already read; every later word, the three format
    // words included, is read from the stream, and each is checked in file order.
    if (index++ >= 3) w = in.word();  // the version words are already in
    checks.word(w);
  });

  uint8_t engine = 0xFF;
  in.byte(engine);
  header.engine = engine;
  checks.word(engine);
  header.sourceChecksum = in.word();
  checks.word(header.sourceChecksum);
  header.targetChecksum = in.word();
  checks.word(header.targetChecksum);

  struct Field {
    char16_t* field;
    size_t capacity;
  };
  const Field fields[3] = {{header.sourceFileName, kPathUnits},
                           {header.sourceVersion, kVersionTextUnits},
                           {header.targetVersion, kVersionTextUnits}};
  // Texts come in the writer's order, file name first. A text whose length bytes are missing is
  // neither stored nor checked, so its field stays empty.
  for (const Field& f : fields) {
    std::u16string units;
    if (!in.text(units)) continue;
    storeText(f.field, f.capacity, units);
    checks.text(units);
  }

  const uint32_t storedCheck = in.word();
  const uint32_t storedSum = in.word();
  const uint32_t check = checks.check();
  // Each comparison adds 1 on mismatch, giving 2 when both words differ. A text cut by storeText
  // is still checked in full, since checks.text takes the units as read.
  return (storedCheck != check) + (storedSum != (checks.sum ^ check));
}

}  // namespace plenvok
