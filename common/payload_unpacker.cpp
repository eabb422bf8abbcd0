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

struct Decoder {
  CLzmaDec state;
  Decoder() { LzmaDec_Construct(&state); }
  ~Decoder() { LzmaDec_Free(&state, &allocator); }
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;
};

struct FreeBuffer {
  void operator()(uint8_t* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<uint8_t, FreeBuffer>;

}  // namespace

UnpackResult unpackPayload(ByteStream& in, uint64_t storedSize, uint64_t archiveSize, const UnpackedBytes& out,
                           uint64_t restoredSize) {
  uint8_t properties[LZMA_PROPS_SIZE];
  if (archiveSize == 0 || storedSize < LZMA_PROPS_SIZE || in.read(properties, sizeof properties) != sizeof properties)
    return UnpackResult::Damaged;
  restoredSize = std::min(restoredSize, archiveSize);
  // A dictionary larger than any builder writes is damage, refused before
  // any memory is taken for it. No valid stream reaches back further than
  // the bytes restored so far, so a dictionary of the size restored holds
  // everything that is read: a payload that claims more gets no more
  // memory, and reaching beyond fails.
  uint32_t dictionary = properties[1] | properties[2] << 8 | properties[3] << 16 | uint32_t(properties[4]) << 24;
  if (dictionary > kLargestLzmaDictionary) return UnpackResult::Damaged;
  const uint64_t enough = std::max<uint64_t>(restoredSize, kSmallestLzmaDictionary);
  if (dictionary > enough) {
    dictionary = static_cast<uint32_t>(enough);
    for (int i = 0; i < 4; ++i) properties[1 + i] = uint8_t(dictionary >> (8 * i));
  }

  Decoder decoder;
  const SRes allocated = LzmaDec_Allocate(&decoder.state, properties, LZMA_PROPS_SIZE, &allocator);
  if (allocated == SZ_ERROR_MEM) return UnpackResult::NoMemory;
  if (allocated != SZ_OK) return UnpackResult::Damaged;
  LzmaDec_Init(&decoder.state);
  const Buffer input(static_cast<uint8_t*>(std::malloc(kBufferSize)));
  const Buffer output(static_cast<uint8_t*>(std::malloc(kBufferSize)));
  if (!input || !output) return UnpackResult::NoMemory;

  uint64_t storedLeft = storedSize - LZMA_PROPS_SIZE, archiveLeft = archiveSize, restoredLeft = restoredSize;
  size_t inAt = 0, inEnd = 0;
  for (;;) {
    if (inAt == inEnd && storedLeft > 0) {
      inEnd = in.read(input.get(), static_cast<size_t>(std::min<uint64_t>(kBufferSize, storedLeft)));
      if (inEnd == 0) return UnpackResult::Damaged;  // the file ends early
      // The stream's first byte is always 0, though the decoder ignores it:
      // anything else there is damage all the same.
      if (storedLeft == storedSize - LZMA_PROPS_SIZE && input.get()[0] != 0) return UnpackResult::Damaged;
      storedLeft -= inEnd;
      inAt = 0;
    }
    SizeT inDone = inEnd - inAt;
    SizeT outDone = static_cast<SizeT>(std::min<uint64_t>(kBufferSize, restoredLeft));
    const ELzmaFinishMode finish = outDone == archiveLeft ? LZMA_FINISH_END : LZMA_FINISH_ANY;
    ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
    const SRes result =
        LzmaDec_DecodeToBuf(&decoder.state, output.get(), &outDone, input.get() + inAt, &inDone, finish, &status);
    inAt += inDone;
    archiveLeft -= outDone;
    restoredLeft -= outDone;
    if (result != SZ_OK) return UnpackResult::Damaged;
    if (outDone && !out(output.get(), outDone)) return UnpackResult::CannotWrite;
    if (restoredLeft == 0 && archiveLeft > 0) return UnpackResult::Ok;  // as far as the caller asked
    if (archiveLeft == 0) {
      // The whole archive: the stream must end here, and the stored bytes with it.
      const bool ended =
          status == LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK || status == LZMA_STATUS_FINISHED_WITH_MARK;
      return ended && inAt == inEnd && storedLeft == 0 ? UnpackResult::Ok : UnpackResult::Damaged;
    }
    if (status == LZMA_STATUS_FINISHED_WITH_MARK) return UnpackResult::Damaged;  // ended before the archive did
    if (inDone == 0 && outDone == 0 && (inAt < inEnd || storedLeft == 0)) return UnpackResult::Damaged;  // stuck
  }
}

}  // namespace plenvok
