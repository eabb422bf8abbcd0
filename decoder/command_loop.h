// CommandLoop: runs the archive's commands and appends the target.
//
// One loop serves both engines; the Thalvex engine adds a copy-kind bit per
// copy that selects the target itself as the origin. The loop refuses to grow the target beyond the
// size the header announces: a damaged archive could otherwise append many
// gigabytes before the checksum rejects it.
#pragma once
#include <cstdint>
#include <memory>

#include "common/byte_stream.h"
#include "common/command_codec.h"
#include "input_pool.h"
#include "source_target.h"

namespace plenvok {

class CommandLoop {
 public:
  // Copies move through a buffer of this size, and a copy that reaches past
  // the end of its origin appends what that buffer held before: the archive
  // format's own behaviour, reproduced byte for byte.
  static constexpr size_t kCopyChunk = 65520;

  CommandLoop(SourceInput& source, TargetOutput& target, bool thalvex, uint64_t targetLimit);

  // Opens the pools in archive order; the stream stands at LiteralBytes.
  void openStreams(ByteStream& archive);

  // Runs one command; false when the target would grow beyond its limit.
  bool runCommand();

  bool overran() const { return overran_; }

 private:
  void literalRun();
  void copy();
  void copyChunks(CopyOrigin& origin, bool inPlace, uint64_t position, uint64_t length);
  const uint8_t* chunkAt(CopyOrigin& origin, bool inPlace, uint64_t position, size_t n);
  void restoreBuffer(size_t from, size_t to);
  bool append(const uint8_t* bytes, size_t n);

  SourceInput& source_;
  TargetOutput& target_;
  const bool thalvex_;
  const uint64_t targetLimit_;

  LiteralPool literals_;
  FlagWordPool commandFlags_;
  FlagWordPool copyKinds_;
  OffsetPool copyOffsets_;
  LengthBytePool lengthHigh_;
  LengthBytePool lengthLow_;
  LengthBytePool lengthExtra_;
  BitWordReader commandBits_;
  BitWordReader kindBits_;

  uint32_t copyPosition_ = 0;
  uint64_t written_ = 0;
  bool overran_ = false;

  // The copy buffer. Chunks that lie wholly inside the source are appended in
  // place; the buffer then only remembers them (`inPlace*`), and its bytes
  // below inPlaceLength_ are restored from the source when a later short
  // chunk needs them.
  std::unique_ptr<uint8_t[]> buffer_;
  uint64_t inPlacePosition_ = 0;
  size_t inPlaceLength_ = 0;
};

}  // namespace plenvok
