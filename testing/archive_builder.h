// Writes small archives for the decoder's tests: a header from the common
// serializer, then the literal bytes and command streams as the encoder lays
// them out. Segments can be replaced afterwards to model damaged archives.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/patch_format.h"
#include "test_files.h"

namespace plenvok::test {

enum Segment { kFlags, kKinds, kOffsets, kHigh, kLow, kExtra, kSegmentCount };

class ArchiveBuilder {
 public:
  explicit ArchiveBuilder(bool thalvex = false);

  // A literal run (length 0 to 65535 is encodable).
  ArchiveBuilder& literal(const Bytes& bytes);
  ArchiveBuilder& literal(const std::string& text) { return literal(Bytes(text.begin(), text.end())); }
  // A copy of `length` bytes from absolute `position` of the source (or of
  // the target, Thalvex only).
  ArchiveBuilder& copy(uint32_t position, uint64_t length, bool fromTarget = false);
  // A copy coded with an explicit position delta and length code.
  ArchiveBuilder& rawCopy(uint32_t delta, uint32_t q, uint8_t r, bool fromTarget = false);

  // Sizes and checksums for the header from the files the archive is for.
  ArchiveBuilder& describe(const Bytes& source, const Bytes& target);

  PatchHeader header;
  bool verbatimName = false;  // the source file name as it stands, not cut to its last component
  int32_t commandCount = 0;
  Bytes literalBytes;                  // unmasked
  Bytes segments[kSegmentCount];  // as last written by bytes()
  // Damage: a segment's bytes replaced, or its length prefix replaced.
  bool replaceSegment[kSegmentCount] = {};
  Bytes replacement[kSegmentCount];
  bool overrideLength[kSegmentCount] = {};
  int32_t lengthPrefix[kSegmentCount] = {};

  // The whole archive.
  Bytes bytes();

 private:
  bool thalvex_;
  std::vector<bool> flags_, kinds_;
  std::vector<uint32_t> offsets_;
  Bytes high_, low_, extra_;
  uint32_t lastPosition_ = 0;
};

uint32_t checksumOf(const Bytes& bytes);

}  // namespace plenvok::test
