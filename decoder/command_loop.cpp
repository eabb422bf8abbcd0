#include "command_loop.h"

#include <algorithm>

namespace plenvok {

CommandLoop::CommandLoop(SourceInput& source, TargetOutput& target, bool thalvex, uint64_t targetLimit)
    : source_(source), target_(target), thalvex_(thalvex), targetLimit_(targetLimit) {}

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

bool CommandLoop::run(uint64_t count) {
  for (; count > 0 && !overran_; --count) {
    if (commandBits_.take([this] { return commandFlags_.next(); }))
      copy();
    else
      literalRun();
  }
  return !overran_;
}

void CommandLoop::literalRun() {
  uint64_t n = uint64_t(lengthHigh_.next()) << 8 | lengthLow_.next();
  while (true) {
    const uint64_t available = literals_.available();
    const uint64_t take = std::min(n, available);
    if (take > targetLimit_ - written_) {
      overran_ = true;
      return;
    }
    // Unmasked straight into the target; a short run as one block.
    if (take > 0) {
      uint8_t* out = target_.appendInPlace(size_t(take));
      if (take <= TargetOutput::kShortRun)
        unmaskLiterals(out, literals_.current(), TargetOutput::kShortRun);  // a fixed size: no loop
      else
        unmaskLiterals(out, literals_.current(), size_t(take));
      target_.commit(size_t(take));
    }
    written_ += take;
    literals_.advance(take);
    if (available >= n) return;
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
  written_ += length;
  if (fromTarget)
    copyFrom(target_, copyPosition_, length);
  else
    copyFrom(source_, copyPosition_, length);
}

// Each chunk is read before it is appended, so a copy from the target sees
// only bytes written before the chunk. A chunk that lies wholly inside its
// origin is appended in place; any other goes through the copy buffer.
template <typename Origin>
void CommandLoop::copyFrom(Origin& origin, uint64_t position, uint64_t length) {
  for (uint64_t done = 0; done < length;) {
    const size_t n = size_t(std::min<uint64_t>(kCopyChunk, length - done));
    const uint64_t at = position + done;
    target_.reserve(n);  // no room made during the append: a view of the target stays valid
    if (const uint8_t* bytes = origin.view(at, n)) {
      copyBuffer_.cover(origin, at, n);
      if (n <= TargetOutput::kShortRun && origin.size() - at >= TargetOutput::kShortRun)
        target_.appendShort(bytes, n);
      else
        target_.append(bytes, n);
    } else {
      target_.append(copyBuffer_.read(origin, at, n), n);
    }
    done += n;
  }
}

}  // namespace plenvok
