#include "command_loop.h"

#include <algorithm>


namespace plenvok {

CommandLoop::CommandLoop(SourceInput& source, TargetOutput& target, bool thalvex, uint64_t targetLimit)
    : source_(source),
      target_(target),
      thalvex_(thalvex),
      targetLimit_(targetLimit),
      buffer_(new uint8_t[kCopyChunk]()) {}

void CommandLoop::openStreams(ByteStream& archive) {
  literals_.open(&archive);
  commandFlags_.open(&archive);
  copyKinds_.open(thalvex_ ? &archive : nullptr);
  copyOffsets_.open(&archive);
  lengthHigh_.open(&archive);
  lengthLow_.open(&archive);
  lengthExtra_.open(&archive);
  commandBits_.load(commandFlags_.next());
  if (thalvex_) kindBits_.load(copyKinds_.next());
}

bool CommandLoop::append(const uint8_t* bytes, size_t n) {
  if (n > targetLimit_ - written_) {
    overran_ = true;
    return false;
  }
  target_.append(bytes, n);
  written_ += n;
  return true;
}

bool CommandLoop::runCommand() {
  if (commandBits_.take([this] { return commandFlags_.next(); }))
    copy();
  else
    literalRun();
  return !overran_;
}

void CommandLoop::literalRun() {
  uint64_t n = uint64_t(lengthHigh_.next()) << 8 | lengthLow_.next();
  while (true) {
    const uint64_t available = literals_.available();
    if (available >= n) {
      if (append(literals_.current(), size_t(n))) literals_.advance(n);
      return;
    }
    if (!append(literals_.current(), size_t(available))) return;
    literals_.advance(available);
    n -= available;
    if (!literals_.refill()) return;  // segment used up: the run ends here
    n = std::min(n, literals_.windowCount());
  }
}

void CommandLoop::copy() {
  uint32_t q = shortLengthQ(lengthHigh_.next(), lengthLow_.next());
  if (q == 0xFFFF) {
    uint8_t escaped[4];
    for (uint8_t& b : escaped) b = lengthExtra_.next();
    q = escapedLengthQ(escaped);
  }
  const uint64_t length = copyLength(q, lengthExtra_.next());
  const bool fromTarget = thalvex_ && kindBits_.take([this] { return copyKinds_.next(); });
  copyPosition_ += copyOffsets_.next();  // modulo 2^32
  if (length > targetLimit_ - written_) {
    overran_ = true;
    return;
  }
  if (fromTarget)
    copyChunks(target_, false, copyPosition_, length);
  else
    copyChunks(source_, true, copyPosition_, length);
}

void CommandLoop::copyChunks(CopyOrigin& origin, bool inPlace, uint64_t position, uint64_t length) {
  for (uint64_t done = 0; done < length;) {
    const size_t n = size_t(std::min<uint64_t>(kCopyChunk, length - done));
    // Each chunk is read before it is appended, so a copy from the target sees
    // only bytes written before the chunk.
    if (!append(chunkAt(origin, inPlace, position + done, n), n)) return;
    done += n;
  }
}

// The bytes a chunk appends: in place from the source when the whole range is
// there, otherwise read into the copy buffer, whose tail beyond a short read
// keeps the earlier chunks' bytes.
const uint8_t* CommandLoop::chunkAt(CopyOrigin& origin, bool inPlace, uint64_t position, size_t n) {
  if (inPlace) {
    if (const uint8_t* bytes = origin.view(position, n)) {
      if (inPlaceLength_ > n) restoreBuffer(n, inPlaceLength_);
      inPlacePosition_ = position;
      inPlaceLength_ = n;
      return bytes;
    }
  }
  restoreBuffer(0, inPlaceLength_);
  inPlaceLength_ = 0;
  origin.readAt(position, buffer_.get(), n);
  return buffer_.get();
}

void CommandLoop::restoreBuffer(size_t from, size_t to) {
  if (from < to) source_.readAt(inPlacePosition_ + from, buffer_.get() + from, to - from);
}

}  // namespace plenvok
