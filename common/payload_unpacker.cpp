#include "payload_unpacker.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "LzmaDec.h"
#include "installer_file.h"

namespace plenvok {
namespace {

constexpr size_t kBufferSize = 1 << 16;

void* allocate(void*, size_t size) { return std::malloc(size); }
void release(void*, void* address) { std::free(address); }
ISzAlloc allocator{allocate, release};

struct FreeBuffer {
  void operator()(uint8_t* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<uint8_t, FreeBuffer>;

// A dictionary larger than any builder writes is damage, refused before
// any memory is taken for it. No valid stream reaches back further than
// the bytes restored so far, so a dictionary of the size restored holds
// everything that is read: one that claims more gets no more memory, and
// reaching beyond fails.
bool capDictionary(uint8_t properties[LZMA_PROPS_SIZE], uint64_t restored) {
  const uint32_t dictionary =
      properties[1] | properties[2] << 8 | properties[3] << 16 | uint32_t(properties[4]) << 24;
  if (dictionary > kLargestLzmaDictionary) return false;
  const uint64_t enough = std::max<uint64_t>(restored, kSmallestLzmaDictionary);
  if (dictionary <= enough) return true;
  for (int i = 0; i < 4; ++i) properties[1 + i] = uint8_t(enough >> (8 * i));
  return true;
}

}  // namespace

struct PayloadReader::State {
  CLzmaDec decoder;
  Buffer input;
  State() { LzmaDec_Construct(&decoder); }
  ~State() { LzmaDec_Free(&decoder, &allocator); }
};

PayloadReader::PayloadReader() = default;
PayloadReader::~PayloadReader() { delete state_; }

UnpackResult PayloadReader::open(ByteStream& in, int64_t position, uint64_t storedSize, uint64_t size,
                                 uint64_t wanted) {
  delete state_;
  state_ = nullptr;
  failed_ = true;
  uint8_t properties[LZMA_PROPS_SIZE];
  if (size == 0 || storedSize < LZMA_PROPS_SIZE || !in.seek(position) ||
      in.read(properties, sizeof properties) != sizeof properties)
    return UnpackResult::Damaged;
  if (!capDictionary(properties, std::min(size, wanted))) return UnpackResult::Damaged;
  state_ = new (std::nothrow) State;
  if (!state_) return UnpackResult::NoMemory;
  const SRes allocated = LzmaDec_Allocate(&state_->decoder, properties, LZMA_PROPS_SIZE, &allocator);
  if (allocated == SZ_ERROR_MEM) return UnpackResult::NoMemory;
  if (allocated != SZ_OK) return UnpackResult::Damaged;
  LzmaDec_Init(&state_->decoder);
  state_->input.reset(static_cast<uint8_t*>(std::malloc(kBufferSize)));
  if (!state_->input) return UnpackResult::NoMemory;
  in_ = &in;
  position_ = position + LZMA_PROPS_SIZE;
  storedLeft_ = storedSize - LZMA_PROPS_SIZE;
  left_ = size;
  inAt_ = inEnd_ = 0;
  first_ = true;
  failed_ = false;
  return UnpackResult::Ok;
}

UnpackResult PayloadReader::read(uint8_t* out, size_t n) {
  if (failed_ || n > left_) return UnpackResult::Damaged;
  if (n == 0) return UnpackResult::Ok;
  failed_ = true;  // until the bytes are all there
  uint8_t* input = state_->input.get();
  while (n > 0) {
    if (inAt_ == inEnd_ && storedLeft_ > 0) {
      const size_t want = static_cast<size_t>(std::min<uint64_t>(kBufferSize, storedLeft_));
      if (!in_->seek(position_) || (inEnd_ = in_->read(input, want)) == 0) return UnpackResult::Damaged;
      // The stream's first byte is always 0, though the decoder ignores it:
      // anything else there is damage all the same.
      if (first_ && input[0] != 0) return UnpackResult::Damaged;
      first_ = false;
      position_ += int64_t(inEnd_);
      storedLeft_ -= inEnd_;
      inAt_ = 0;
    }
    SizeT inDone = inEnd_ - inAt_;
    SizeT outDone = n;
    const ELzmaFinishMode finish = outDone == left_ ? LZMA_FINISH_END : LZMA_FINISH_ANY;
    ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
    const SRes result = LzmaDec_DecodeToBuf(&state_->decoder, out, &outDone, input + inAt_, &inDone, finish, &status);
    inAt_ += inDone;
    left_ -= outDone;
    out += outDone;
    n -= outDone;
    if (result != SZ_OK) return UnpackResult::Damaged;
    if (left_ == 0) {
      // The whole size: the stream must end here, and the stored bytes with it.
      const bool ended =
          status == LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK || status == LZMA_STATUS_FINISHED_WITH_MARK;
      if (!ended || inAt_ != inEnd_ || storedLeft_ != 0) return UnpackResult::Damaged;
      break;
    }
    if (status == LZMA_STATUS_FINISHED_WITH_MARK) return UnpackResult::Damaged;  // ended too early
    if (inDone == 0 && outDone == 0 && (inAt_ < inEnd_ || storedLeft_ == 0)) return UnpackResult::Damaged;  // stuck
  }
  failed_ = false;
  return UnpackResult::Ok;
}

UnpackResult unpackPayload(ByteStream& in, uint64_t storedSize, uint64_t archiveSize, const UnpackedBytes& out,
                           uint64_t restoredSize) {
  PayloadReader reader;
  const UnpackResult opened = reader.open(in, in.tell(), storedSize, archiveSize, restoredSize);
  if (opened != UnpackResult::Ok) return opened;
  const Buffer output(static_cast<uint8_t*>(std::malloc(kBufferSize)));
  if (!output) return UnpackResult::NoMemory;
  // The reader checks the stream's end once the last of archiveSize bytes is read.
  uint64_t left = std::min(restoredSize, archiveSize);
  while (left > 0) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(kBufferSize, left));
    left -= n;
    const UnpackResult result = reader.read(output.get(), n);
    if (result != UnpackResult::Ok) return result;
    if (!out(output.get(), n)) return UnpackResult::CannotWrite;
  }
  return UnpackResult::Ok;
}

}  // namespace plenvok
