/*
 * Reads an archive's bytes back into its header and command list, accepting only the exact layout
 * the engines write. Segments cuts the header, the two count words, the masked literal bytes and
 * the length-prefixed streams from front to back. Bits reads the flag and kind streams.
 * readArchiveCommands walks the commands once, pairing each flag bit with a length byte pair and,
 * for a copy, an offset, extra bytes and a kind bit, then checks that every stream was used up
 * exactly.
 */
#include "archive_commands.h"

#include <new>

#include "common/byte_stream.h"
#include "common/command_codec.h"
#include "common/patch_header.h"

namespace plenvok {
namespace {

uint32_t le32(const uint8_t* b) { return b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24; }
uint64_t le64(const uint8_t* b) { return uint64_t(le32(b)) | uint64_t(le32(b + 4)) << 32; }
// Rounds a bit count up to whole 64-bit words, in bytes: 65 bits give 2 words, 16 bytes.
uint64_t wordBytes(uint64_t bits) { return (bits + 63) / 64 * 8; }

// Cuts the archive into its parts, front to back.
class Segments {
 public:
  explicit Segments(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  bool take(uint64_t n, std::span<const uint8_t>& out) {
    // The remaining byte count is compared, not at_ + n, so a huge n cannot wrap around and pass.
    if (n > bytes_.size() - at_) return false;
    out = bytes_.subspan(at_, size_t(n));
    at_ += size_t(n);
    return true;
  }
  // A stream: its u32 length, then that many bytes.
  bool stream(std::span<const uint8_t>& out) {
    std::span<const uint8_t> length;
    return take(4, length) && take(le32(length.data()), out);
  }
  bool atEnd() const { return at_ == bytes_.size(); }

 private:
  std::span<const uint8_t> bytes_;
  size_t at_ = 0;
};

// Bits of a flag or kind stream, most significant first; `rest` tells
// whether the bits after the last one taken are all 0.
class Bits {
 public:
  explicit Bits(std::span<const uint8_t> words) : words_(words) {}
  bool take() {
    // No bounds check here: flags holds a word for every command, and the caller checks the kind
    // stream's size before each kind bit.
    const uint64_t word = le64(words_.data() + 8 * (taken_ / 64));
    return (word >> (63 - taken_++ % 64)) & 1;
  }
  bool restIsZero() const {
    // With no partial word begun there are no unused bits to test, and no word past the stream is
    // read.
    if (taken_ % 64 == 0) return true;
    const uint64_t word = le64(words_.data() + 8 * (taken_ / 64));
    // Shifting out the bits already taken leaves only the unused ones: after 70 bits, word 1 is
    // shifted by 6 and its other 58 bits must be 0.
    return (word << (taken_ % 64)) == 0;
  }

 private:
  std::span<const uint8_t> words_;
  uint64_t taken_ = 0;
};

}  // namespace

ArchiveReadResult readArchiveCommands(std::span<const uint8_t> archive, ArchiveCommands& out) {
  MemoryStream headerStream(archive.data(), archive.size());
  if (readPatchHeader(headerStream, out.header) != kHeaderOk) return ArchiveReadResult::NotAnArchive;
  out.headerSize = static_cast<uint32_t>(headerStream.tell());
  Segments parts(archive);
  std::span<const uint8_t> head, counts, flags, kinds, offsets, high, low, extra;
  // The header is taken again so that the cutting resumes right after it.
  if (!parts.take(out.headerSize, head) || !parts.take(8, counts)) return ArchiveReadResult::NotAnArchive;
  // Read as signed, so a count of 0 or of 0x80000000 and above is rejected below.
  const int32_t commandCount = static_cast<int32_t>(le32(counts.data()));
  out.literalByteCount = le32(counts.data() + 4);
  const bool thalvex = out.header.engine != 0;
  if (commandCount <= 0 || !parts.take(out.literalByteCount, out.maskedLiterals) || !parts.stream(flags) ||
      (thalvex && !parts.stream(kinds)) || !parts.stream(offsets) || !parts.stream(high) || !parts.stream(low) ||
      !parts.stream(extra) || !parts.atEnd())
    return ArchiveReadResult::NotAnArchive;

  const uint64_t n = uint64_t(commandCount);
  if (flags.size() != wordBytes(n) || high.size() != n || low.size() != n || offsets.size() % 4 != 0)
    return ArchiveReadResult::Unusual;
  try {
    out.commands.clear();
    out.commands.reserve(size_t(n));
  } catch (const std::bad_alloc&) {
    return ArchiveReadResult::NoMemory;
  }
  Bits flagBits(flags), kindBits(kinds);
  const uint64_t copyCount = offsets.size() / 4;
  uint64_t copies = 0, extraAt = 0, literalTotal = 0;
  uint32_t position = 0;
  // Each command has one high and one low length byte; a set flag bit makes it a copy.
  for (uint64_t i = 0; i < n; ++i) {
    const uint32_t q = shortLengthQ(high[i], low[i]);
    if (!flagBits.take()) {
      out.commands.push_back({q, 0, CommandKind::Literal});
      literalTotal += q;
      continue;
    }
    if (copies == copyCount) return ArchiveReadResult::Unusual;
    const bool escaped = isEscapedLength(high[i], low[i]);
    // An escaped length needs 4 quotient bytes plus the remainder byte.
    if (extra.size() - extraAt < (escaped ? 5u : 1u)) return ArchiveReadResult::Unusual;
    const uint32_t quotient = escaped ? escapedLengthQ(extra.data() + extraAt) : q;
    if (escaped) extraAt += 4;
    const uint8_t remainder = extra[size_t(extraAt++)];
    const uint64_t length = copyLength(quotient, remainder);
    // Only the engines' own length code writes the same bytes again.
    if (escaped != (quotient > kMaxShortLengthCode) || remainder >= 16) return ArchiveReadResult::Unusual;
    if (thalvex && copies >= kinds.size() * 8) return ArchiveReadResult::Unusual;
    const bool fromTarget = thalvex && kindBits.take();
    // Offsets are deltas: each copy's position is the previous copy's plus its 4-byte offset.
    position += le32(offsets.data() + 4 * copies++);
    out.commands.push_back({length, position, fromTarget ? CommandKind::TargetCopy : CommandKind::SourceCopy});
  }
  // Every stream must be used up exactly, and the literal runs must add up to the header's count.
  if (copies != copyCount || extraAt != extra.size() || !flagBits.restIsZero() || literalTotal != out.literalByteCount)
    return ArchiveReadResult::Unusual;
  if (thalvex && (kinds.size() != wordBytes(copies) || !kindBits.restIsZero())) return ArchiveReadResult::Unusual;
  return ArchiveReadResult::Ok;
}

}  // namespace plenvok
