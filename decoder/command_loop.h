// CommandLoop: runs the archive's commands and appends the target.
//
// One loop serves both engines; the Thalvex engine adds a copy-kind bit per
// copy that selects the target itself as the origin. The loop refuses to grow the target beyond the
// size the header announces: a damaged archive could otherwise append many
// gigabytes before the checksum rejects it.
#pragma once
#include <cstdint>

#include "common/byte_stream.h"
#include "common/command_codec.h"
#include "copy_buffer.h"
#include "input_pool.h"
#include "source_target.h"

namespace plenvok {

class CommandLoop {
 public:
  // Copies move in chunks of the copy buffer's size.
  static constexpr size_t kCopyChunk = CopyBuffer::kSize;
  static_assert(kCopyChunk <= TargetOutput::kMinBuffer, "a chunk must fit into any target buffer");
  static_assert(LiteralPool::kSpareBytes >= TargetOutput::kShortRun, "short literal runs move in one block");

  CommandLoop(SourceInput& source, TargetOutput& target, bool thalvex, uint64_t targetLimit);

  // Opens the pools in archive order; the stream stands at LiteralBytes.
  void openStreams(ByteStream& archive);

  // Runs the next `count` commands; false as soon as one would grow the
  // target beyond its limit (the rest are not run).
  bool run(uint64_t count);

  bool overran() const { return overran_; }

 private:
  void literalRun();
  void copy();
  template <typename Origin>
  void copyFrom(Origin& origin, uint64_t position, uint64_t length);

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
  CopyBuffer copyBuffer_;
};

}  // namespace plenvok
