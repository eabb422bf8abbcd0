// Turns the engines' decisions (literal bytes, copies) into the archive's
// literal bytes and command streams.
//
// Literal bytes go straight to the patch file, masked, one run at a time; the
// command streams are collected in pools and written after them by finish().
#pragma once
#include <cstdint>
#include <cstring>
#include <optional>

#include "common/command_codec.h"
#include "common/patch_format.h"
#include "common/platform/binary_file.h"
#include "output_stream_pool.h"

namespace plenvok {

class CommandWriter {
 public:
  // `withCopyKinds`: the Thalvex format, with its CopyKinds stream.
  CommandWriter(BinaryFile& patch, bool withCopyKinds, uint8_t* maskBuffer)
      : patch_(patch), maskBuffer_(maskBuffer) {
    if (withCopyKinds) copyKinds_.emplace();
  }

  // The byte just before `next` joins the pending literal run, which is
  // emitted as soon as it reaches the longest run the format allows.
  void literalByte(const uint8_t* next) {
    if (++pending_ == kMaxLiteralRun) emitLiteralRun(next);
  }

  // Emits the pending literal run, the `pending()` bytes just before `next`.
  void emitLiteralRun(const uint8_t* next) {
    if (pending_ == 0) return;
    const uint32_t n = pending_;
    ++commandCount_;
    flags_.push(false, [this](uint64_t w) { commandFlags_.append(w); });
    lengthHigh_.append(uint8_t(n >> 8));
    lengthLow_.append(uint8_t(n & 0xFF));
    maskLiterals(next - n, n);
    patch_.write(maskBuffer_, n);
    literalTotal_ += n;
    pending_ = 0;
  }

  // A copy of `length` bytes from `position` that starts at `here` (the
  // pending literal run ends there). `fromTarget` is the copy kind of the
  // Thalvex format and is ignored in the standard format.
  void copy(uint64_t position, uint64_t length, const uint8_t* here, bool fromTarget = false) {
    copyOffsets_.append(uint32_t(position - previousPosition_));
    previousPosition_ = position;
    emitLiteralRun(here);
    ++commandCount_;
    flags_.push(true, [this](uint64_t w) { commandFlags_.append(w); });
    const CopyLengthCode code = encodeCopyLength(length);
    lengthHigh_.append(code.high);
    lengthLow_.append(code.low);
    if (code.escaped) lengthExtra_.append4(code.extra);
    lengthExtra_.append(code.extra[code.extraCount - 1]);
    if (copyKinds_) kinds_.push(fromTarget, [this](uint64_t w) { copyKinds_->append(w); });
  }

  uint32_t pending() const { return pending_; }

  // Appends the partial bit registers and writes the command streams.
  // False when a write failed.
  bool finish() {
    flags_.finish([this](uint64_t w) { commandFlags_.append(w); });
    if (copyKinds_) kinds_.finish([this](uint64_t w) { copyKinds_->append(w); });
    bool ok = commandFlags_.flush(patch_);
    if (copyKinds_) ok = copyKinds_->flush(patch_) && ok;
    ok = copyOffsets_.flush(patch_) && ok;
    ok = lengthHigh_.flush(patch_) && ok;
    ok = lengthLow_.flush(patch_) && ok;
    ok = lengthExtra_.flush(patch_) && ok;
    return ok;
  }

  // True when a pool could not store an element: the archive is unusable.
  bool lostElement() const {
    return commandFlags_.failed || (copyKinds_ && copyKinds_->failed) || copyOffsets_.failed || lengthHigh_.failed ||
           lengthLow_.failed || lengthExtra_.failed;
  }

  uint32_t commandCount() const { return commandCount_; }
  uint64_t literalTotal() const { return literalTotal_; }

 private:
  // Eight bytes at a time: the loop over single bytes does not vectorize,
  // the buffer being a member.
  void maskLiterals(const uint8_t* run, uint32_t n) {
    uint8_t* const out = maskBuffer_;
    constexpr uint64_t kMask8 = uint64_t(kLiteralMask) * 0x0101010101010101u;
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
      uint64_t word;
      std::memcpy(&word, run + i, 8);
      word ^= kMask8;
      std::memcpy(out + i, &word, 8);
    }
    for (; i < n; ++i) out[i] = run[i] ^ kLiteralMask;
  }

  BinaryFile& patch_;
  uint8_t* maskBuffer_;
  FlagWordPool commandFlags_;
  std::optional<FlagWordPool> copyKinds_;
  WordPool copyOffsets_;
  BytePool lengthHigh_, lengthLow_, lengthExtra_;
  BitWordWriter flags_, kinds_;
  uint32_t commandCount_ = 0;
  uint64_t previousPosition_ = 0;
  uint64_t literalTotal_ = 0;
  uint32_t pending_ = 0;
};

}  // namespace plenvok
