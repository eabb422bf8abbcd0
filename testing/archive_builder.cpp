/*
 * Builds archives for the decoder's tests by collecting commands into separate streams and
 * serializing them only in bytes(). Each literal or copy appends a flag bit and a high and a low
 * length byte. A copy also appends a position delta and extra length bytes, plus a kind bit under
 * Thalvex. bytes() packs the bit streams into words, applies replaced segments, then writes the
 * header, the command count, the masked literals and each length-prefixed segment. The kinds
 * segment is left out unless the builder was made for Thalvex.
 */
#include "archive_builder.h"

#include "common/checksum.h"
#include "common/command_codec.h"
#include "common/patch_header.h"

namespace plenvok::test {
namespace {

// Little-endian: lowest byte first.
void putWord(Bytes& out, uint32_t w) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(w >> (8 * i)));
}

// The sink receives whole 64-bit words from BitWordWriter and stores each as eight little-endian
// bytes.
Bytes packBits(const std::vector<bool>& bits) {
  Bytes out;
  BitWordWriter writer;
  auto sink = [&](uint64_t word) {
    for (int i = 0; i < 8; ++i) out.push_back(uint8_t(word >> (8 * i)));
  };
  for (bool b : bits) writer.push(b, sink);
  writer.finish(sink);
  return out;
}

}  // namespace

ArchiveBuilder::ArchiveBuilder(bool thalvex) : header(makeEncoderHeader()), thalvex_(thalvex) {
  header.versionMajor = kVersionMajor;
  header.versionMinor = kVersionMinor;
  header.versionBuild = kVersionBuild;
  // Engine 1 for Thalvex, 0 otherwise, matching the flag that decides whether kind bits are
  // recorded.
  header.engine = thalvex ? 1 : 0;
}

// The length is split into a high and a low byte; only the low 16 bits survive, so a 70000-byte
// run is recorded as 4464.
ArchiveBuilder& ArchiveBuilder::literal(const Bytes& bytes) {
  flags_.push_back(false);
  high_.push_back(uint8_t(bytes.size() >> 8));
  low_.push_back(uint8_t(bytes.size()));
  literalBytes.insert(literalBytes.end(), bytes.begin(), bytes.end());
  ++commandCount;
  return *this;
}

// Positions are stored as 32-bit deltas from the previous copy: copies at 100 then 40 store 100,
// then 0xFFFFFFC4.
ArchiveBuilder& ArchiveBuilder::copy(uint32_t position, uint64_t length, bool fromTarget) {
  const CopyLengthCode code = encodeCopyLength(length);
  flags_.push_back(true);
  if (thalvex_) kinds_.push_back(fromTarget);
  offsets_.push_back(position - lastPosition_);
  lastPosition_ = position;
  high_.push_back(code.high);
  low_.push_back(code.low);
  extra_.insert(extra_.end(), code.extra, code.extra + code.extraCount);
  ++commandCount;
  return *this;
}

// Skips encodeCopyLength. A q below 0xFFFF fills the high and low bytes. Otherwise both are 0xFF
// and q follows as four big-endian extra bytes. r always ends the extra bytes. lastPosition_ moves
// by delta, so a later copy() takes its delta from there.
ArchiveBuilder& ArchiveBuilder::rawCopy(uint32_t delta, uint32_t q, uint8_t r, bool fromTarget) {
  flags_.push_back(true);
  if (thalvex_) kinds_.push_back(fromTarget);
  offsets_.push_back(delta);
  lastPosition_ += delta;
  if (q >= 0xFFFF) {
    high_.push_back(0xFF);
    low_.push_back(0xFF);
    for (int shift = 24; shift >= 0; shift -= 8) extra_.push_back(uint8_t(q >> shift));
  } else {
    high_.push_back(uint8_t(q >> 8));
    low_.push_back(uint8_t(q));
  }
  extra_.push_back(r);
  ++commandCount;
  return *this;
}

ArchiveBuilder& ArchiveBuilder::describe(const Bytes& source, const Bytes& target) {
  header.sourceSize = uint32_t(source.size());
  header.targetSize = uint32_t(target.size());
  header.sourceChecksum = checksumOf(source);
  header.targetChecksum = checksumOf(target);
  return *this;
}

// The segments are rebuilt from the recorded commands on every call, so replacements set since the
// last call take effect.
Bytes ArchiveBuilder::bytes() {
  segments[kFlags] = packBits(flags_);
  segments[kKinds] = packBits(kinds_);
  segments[kOffsets].clear();
  for (uint32_t o : offsets_) putWord(segments[kOffsets], o);
  segments[kHigh] = high_;
  segments[kLow] = low_;
  segments[kExtra] = extra_;
  for (int s = 0; s < kSegmentCount; ++s)
    if (replaceSegment[s]) segments[s] = replacement[s];

  Bytes out = verbatimName ? serializePatchHeaderVerbatim(header) : serializePatchHeader(header);
  // The header's last eight bytes give way to the command count and the literal length written
  // next.
  out.resize(out.size() - 8);
  putWord(out, uint32_t(commandCount));
  putWord(out, uint32_t(literalBytes.size()));
  // Masked on output only; literalBytes stays unmasked.
  for (uint8_t b : literalBytes) out.push_back(b ^ kLiteralMask);
  for (int s = 0; s < kSegmentCount; ++s) {
    if (s == kKinds && !thalvex_) continue;
    // An overridden prefix is written while the segment's real bytes still follow, so the prefix
    // and the data disagree.
    const int64_t length = overrideLength[s] ? lengthPrefix[s] : int64_t(segments[s].size());
    putWord(out, uint32_t(length));
    out.insert(out.end(), segments[s].begin(), segments[s].end());
  }
  return out;
}

uint32_t checksumOf(const Bytes& bytes) { return adler32Update(kChecksumSeed, bytes.data(), bytes.size()); }

}  // namespace plenvok::test
