/*
 * Reads and writes the fixed 20-byte head of a transport and reads the layout after it, all
 * little-endian. readTransportLayout builds on readTransportHead: after a valid head it seeks past
 * the archive header to the two counts and the stream table, and records where the stored stream
 * bytes begin, from which storedSize adds up the whole length.
 */
#include "transport_format.h"

namespace plenvok {
namespace {

// The top byte is widened to uint32_t before its shift so that b[3] << 24 is not done in signed
// int.
uint32_t le32(const uint8_t* b) { return b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24; }
uint16_t le16(const uint8_t* b) { return static_cast<uint16_t>(b[0] | b[1] << 8); }
void put32(uint8_t* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

uint64_t TransportLayout::storedSize() const {
  // Summed in 64 bits, so nine 32-bit stored sizes plus the offset cannot overflow.
  uint64_t total = streamsOffset;
  for (const StreamSizes& s : streams) total += s.stored;
  return total;
}

bool startsWithTransportMagic(std::span<const uint8_t> bytes) {
  return bytes.size() >= 4 && le32(bytes.data()) == kTransportMagic;
}

TransportHeadResult readTransportHead(ByteStream& in, TransportHead& head) {
  uint8_t b[kTransportHeadSize];
  const size_t got = in.read(b, sizeof b);
  // The magic is checked before the length, so a short read without the magic means not a
  // transport, while a short read with it means damaged.
  if (got < 4 || le32(b) != kTransportMagic) return TransportHeadResult::NotTransport;
  if (got != sizeof b) return TransportHeadResult::Damaged;
  head.version = le16(b + 4);
  head.flags = le16(b + 6);
  head.archiveSize = le32(b + 8);
  head.archiveChecksum = le32(b + 12);
  head.headerSize = le32(b + 16);
  // A newer version is reported apart from damage, ahead of the other checks.
  if (head.version > kTransportVersion) return TransportHeadResult::NewerVersion;
  // The archive must hold at least eight bytes beyond its header, room for the two 32-bit counts
  // that follow it.
  if (head.version != kTransportVersion || head.flags != 0 || head.headerSize < kMinArchiveHeaderSize ||
      head.headerSize > kMaxArchiveHeaderSize || head.archiveSize < head.headerSize + 8)
    return TransportHeadResult::Damaged;
  return TransportHeadResult::Ok;
}

TransportHeadResult readTransportLayout(ByteStream& in, TransportLayout& layout) {
  const int64_t start = in.tell();
  const TransportHeadResult result = readTransportHead(in, layout.head);
  if (result != TransportHeadResult::Ok) return result;
  uint8_t b[8 + 8 * kTransportStreamCount];
  // The seek is from the position before the head, so exactly 20 + H bytes are skipped whatever
  // the stream did while reading the head.
  if (!in.seek(start + int64_t(kTransportHeadSize + layout.head.headerSize)) || in.read(b, sizeof b) != sizeof b)
    return TransportHeadResult::Damaged;
  layout.commandCount = le32(b);
  layout.literalByteCount = le32(b + 4);
  for (size_t i = 0; i < kTransportStreamCount; ++i)
    layout.streams[i] = {le32(b + 8 + 8 * i), le32(b + 12 + 8 * i)};
  // Counted from the transport's start: 20 + H + 80 bytes of counts and table for the nine
  // streams, so 231 when H is 131.
  layout.streamsOffset = kTransportHeadSize + layout.head.headerSize + sizeof b;
  return TransportHeadResult::Ok;
}

std::span<uint8_t> writeTransportHead(const TransportHead& head, std::span<uint8_t, kTransportHeadSize> out) {
  put32(out.data(), kTransportMagic);
  // Low byte first, matching how le16 reads it back.
  out[4] = static_cast<uint8_t>(head.version);
  out[5] = static_cast<uint8_t>(head.version >> 8);
  out[6] = static_cast<uint8_t>(head.flags);
  out[7] = static_cast<uint8_t>(head.flags >> 8);
  put32(out.data() + 8, head.archiveSize);
  put32(out.data() + 12, head.archiveChecksum);
  put32(out.data() + 16, head.headerSize);
  return out;
}

}  // namespace plenvok
