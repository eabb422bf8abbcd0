// The transport form of a patch archive: the same commands and bytes, coded
// so that LZMA models them well, and restored to the archive's exact bytes
// with the help of the old file the archive was made from. A compressed
// patch file is this form as it stands; a compressed installer may carry it
// as its payload (installer_file.h).
//
// Layout (little-endian):
//   0    u32  magic "BELT"
//   4    u16  version (kTransportVersion)
//   6    u16  flags (0)
//   8    u32  archive size
//   12   u32  archive checksum: Adler-32 from 0xFFFFFFFF over the whole archive
//   16   u32  header size H: the archive's bytes before its command count
//   20   H    the archive's header, byte for byte
//        u32  command count, u32 literal byte count (as in the archive)
//        per stream, in TransportStream order: u32 restored size, u32 stored size
//        the streams' stored bytes, in the same order: nothing for a stream of
//        restored size 0; the bytes as they are when the two sizes are equal
//        (LZMA did not make them smaller); else 5 LZMA property bytes and the
//        LZMA stream without end mark (payload_unpacker.h)
//
// Every command is one Ops byte; its other fields go to the stream of their
// kind. Two positions run along the commands, both modulo 2^32 (Positions):
// the target position t, and E, where the source would continue if the
// target went on matching it: the end of the last source copy plus what
// followed it. Most copies start at E or near it, and literal bytes are
// mostly close to the source bytes at E (or just before the next copy).
// The engines' source copies start on the 16-byte grid of the source, which
// the coding of positions and of the runs before copies from E counts on.
//
//   LiteralLengths   LEB128 varint per literal run: of L; before a copy from
//                    E, of the blocks of alignedLength() (its low bits go to
//                    LowBits)
//   CopyLengths      LEB128 varint of M, per copy
//   NearBlocks       LEB128 varint of zigzag(nearBlocks()), per near source copy
//   FarBlocks        P >> 4 as 4 bytes, most significant first, per far source copy
//   LowBits          one byte per near or far source copy (P & 15) and per
//                    literal run before a copy from E, in command order
//   TargetDistances  LEB128 varint of (t - P) mod 2^32, per copy from the target
//   RawLiterals      the bytes of the runs stored as they are
//   DiffLiterals     the bytes of the other runs, each minus the source byte
//                    at the run's base plus its index (mod 256); a source
//                    byte beyond the old file's end counts as 0
//
// A run's base is E for kOpLiteralAfterCopy; for kOpLiteralBeforeCopy it is
// the next source copy's position minus the distance from the run's start to
// that copy (E again when no source copy follows).
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "byte_stream.h"

namespace plenvok {

inline constexpr uint32_t kTransportMagic = 0x544C4542;  // "BELT"
inline constexpr uint16_t kTransportVersion = 1;
inline constexpr size_t kTransportHeadSize = 20;
// The archive's header: three strings of up to 255 units and the two check words.
inline constexpr uint32_t kMinArchiveHeaderSize = 117 + 3 * 2 + 8;
inline constexpr uint32_t kMaxArchiveHeaderSize = 117 + 3 * (2 + 2 * 255) + 8;

enum class TransportStream : uint8_t {
  Ops,
  LiteralLengths,
  CopyLengths,
  NearBlocks,
  FarBlocks,
  LowBits,
  TargetDistances,
  RawLiterals,
  DiffLiterals,
};
inline constexpr size_t kTransportStreamCount = 9;

enum TransportOp : uint8_t {
  kOpLiteralRaw = 0,
  kOpLiteralAfterCopy = 1,   // diff against the source from E
  kOpLiteralBeforeCopy = 2,  // diff against the source lined up with the next source copy
  kOpCopyExpected = 3,       // a source copy from E
  kOpCopyNear = 4,           // a source copy a few blocks from E's (NearBlocks, LowBits)
  kOpCopyFar = 5,            // a source copy from anywhere (FarBlocks, LowBits)
  kOpCopyTarget = 6,         // a copy from the target (Thalvex archives)
  kOpCount = 7,
};
constexpr bool isLiteralOp(uint8_t op) { return op <= kOpLiteralBeforeCopy; }

// The fixed head of a transport, and the archive header, counts and stream
// table that follow it.
struct TransportHead {
  uint16_t version = 0;
  uint16_t flags = 0;
  uint32_t archiveSize = 0;
  uint32_t archiveChecksum = 0;
  uint32_t headerSize = 0;
};
struct StreamSizes {
  uint32_t restored = 0;
  uint32_t stored = 0;
  bool storedAsIs() const { return stored == restored; }
};
struct TransportLayout {
  TransportHead head;
  uint32_t commandCount = 0;
  uint32_t literalByteCount = 0;
  StreamSizes streams[kTransportStreamCount];
  uint64_t streamsOffset = 0;  // where the first stream's stored bytes start, from the transport's start
  uint64_t storedSize() const;  // the whole transport's length
};

enum class TransportHeadResult { Ok, NotTransport, NewerVersion, Damaged };

// Whether the bytes start with the transport's magic.
bool startsWithTransportMagic(std::span<const uint8_t> bytes);
// Reads the fixed head from the stream's position.
TransportHeadResult readTransportHead(ByteStream& in, TransportHead& head);
// Reads the head, skips the archive header and reads counts and stream
// table; the stream is then at the first stream's stored bytes.
TransportHeadResult readTransportLayout(ByteStream& in, TransportLayout& layout);

std::span<uint8_t> writeTransportHead(const TransportHead& head, std::span<uint8_t, kTransportHeadSize> out);

// The two running positions of the commands (see above).
struct Positions {
  uint32_t expected = 0;  // E
  uint32_t target = 0;    // t
  void literal(uint32_t length) {
    expected += length;
    target += length;
  }
  void sourceCopy(uint32_t position, uint64_t length) {
    expected = position + static_cast<uint32_t>(length);
    target += static_cast<uint32_t>(length);
  }
  void targetCopy(uint64_t length) {
    expected += static_cast<uint32_t>(length);
    target += static_cast<uint32_t>(length);
  }
};

// A literal run before a copy from E ends on the grid, so the low bits of
// (E & 15) + L are mostly 0: they are stored apart from its blocks.
struct AlignedLength {
  uint32_t blocks;
  uint8_t low;
};
constexpr AlignedLength alignedLength(uint32_t expected, uint32_t length) {
  const uint32_t v = (expected & 15) + length;
  return {v >> 4, uint8_t(v & 15)};
}
// The run's length back; false when it would be negative.
constexpr bool lengthFromAligned(uint32_t expected, uint64_t blocks, uint8_t low, uint64_t& length) {
  const uint64_t v = (blocks << 4) + low;
  if (v < (expected & 15)) return false;
  length = v - (expected & 15);
  return true;
}

// A near copy: how many blocks its block lies from E's; its low bits are apart.
constexpr int32_t nearBlocks(uint32_t expected, uint32_t position) {
  return static_cast<int32_t>((position & ~15u) - (expected & ~15u)) >> 4;
}
constexpr uint32_t nearPosition(uint32_t expected, int32_t blocks, uint8_t low) {
  return (expected & ~15u) + (static_cast<uint32_t>(blocks) << 4) + low;
}

constexpr uint32_t zigzag(int32_t v) { return (static_cast<uint32_t>(v) << 1) ^ static_cast<uint32_t>(v >> 31); }
constexpr int32_t unzigzag(uint32_t v) { return static_cast<int32_t>((v >> 1) ^ (0u - (v & 1))); }

// LEB128: 7 bits a byte, least significant first, the top bit set on all but
// the last. Returns the bytes written (at most kMaxVarintBytes).
inline constexpr size_t kMaxVarintBytes = 10;
inline size_t putVarint(uint64_t value, uint8_t* out) {
  size_t n = 0;
  while (value >= 0x80) {
    out[n++] = static_cast<uint8_t>(value | 0x80);
    value >>= 7;
  }
  out[n++] = static_cast<uint8_t>(value);
  return n;
}

// Reads values out of a stream held in memory; a value that runs past the
// end, or takes more bytes than its width allows, fails it for good.
class StreamCursor {
 public:
  StreamCursor() = default;
  explicit StreamCursor(std::span<const uint8_t> bytes) : at_(bytes.data()), end_(bytes.data() + bytes.size()) {}
  bool failed() const { return failed_; }
  bool atEnd() const { return at_ == end_; }
  uint8_t byte() {
    if (at_ == end_) return fail();
    return *at_++;
  }
  uint32_t bigEndian32() {
    if (end_ - at_ < 4) return fail();
    const uint32_t v = uint32_t(at_[0]) << 24 | uint32_t(at_[1]) << 16 | uint32_t(at_[2]) << 8 | at_[3];
    at_ += 4;
    return v;
  }
  // The next byte without taking it; 0xFF at the end.
  uint8_t peek() const { return at_ == end_ ? 0xFF : *at_; }
  // A varint of at most `bits` significant bits.
  uint64_t varint(unsigned bits) {
    uint64_t value = 0;
    for (unsigned shift = 0; shift < bits; shift += 7) {
      if (at_ == end_) return fail();
      const uint8_t b = *at_++;
      value |= uint64_t(b & 0x7F) << shift;
      if (!(b & 0x80)) return bits < 64 && (value >> bits) ? fail() : value;
    }
    return fail();
  }

 private:
  uint8_t fail() {
    failed_ = true;
    at_ = end_;
    return 0;
  }
  const uint8_t* at_ = nullptr;
  const uint8_t* end_ = nullptr;
  bool failed_ = false;
};

}  // namespace plenvok
