#include "payload_packer.h"

#include <algorithm>
#include <cstdlib>

#include "LzmaEnc.h"
#include "installer_file.h"

namespace plenvok {
namespace {

// The smallest power of two that holds the whole archive, within the
// bounds of installer_file.h: the installer's dictionary is never larger
// than the archive, and the builder's memory stays near 11.5 times the
// largest one.

void* allocate(void*, size_t size) { return std::malloc(size); }
void release(void*, void* address) { std::free(address); }
ISzAlloc allocator{allocate, release};

// The SDK's stream interfaces are structs of function pointers, passed by
// address: each adapter starts with one, followed by what it needs.
struct Input {
  ISeqInStream vtable;
  ByteStream* in;
  uint64_t left;
  bool failed;
};
SRes readInput(void* p, void* buffer, size_t* size) {
  auto* input = static_cast<Input*>(p);
  const size_t want = static_cast<size_t>(std::min<uint64_t>(*size, input->left));
  const size_t got = want ? input->in->read(buffer, want) : 0;
  if (got != want) {
    input->failed = true;
    return SZ_ERROR_READ;
  }
  input->left -= got;
  *size = got;
  return SZ_OK;
}

struct Output {
  ISeqOutStream vtable;
  const PackedBytes* out;
  bool failed;
};
size_t writeOutput(void* p, const void* buffer, size_t size) {
  auto* output = static_cast<Output*>(p);
  if (!(*output->out)(static_cast<const uint8_t*>(buffer), size)) {
    output->failed = true;
    return 0;
  }
  return size;
}

struct Progress {
  ICompressProgress vtable;
  const PackProgress* report;
};
SRes reportProgress(void* p, UInt64 bytesRead, UInt64) {
  auto* progress = static_cast<Progress*>(p);
  if (*progress->report && bytesRead != UInt64(-1)) (*progress->report)(bytesRead);
  return SZ_OK;
}

struct Encoder {
  CLzmaEncHandle handle = LzmaEnc_Create(&allocator);
  ~Encoder() {
    if (handle) LzmaEnc_Destroy(handle, &allocator, &allocator);
  }
  Encoder() = default;
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;
};

}  // namespace

PackResult packPayload(ByteStream& in, uint64_t size, const PackedBytes& out, const PackProgress& progress,
                       const PackModel& model) {
  Encoder encoder;
  if (!encoder.handle) return PackResult::NoMemory;
  CLzmaEncProps properties;
  LzmaEncProps_Init(&properties);
  properties.level = 9;
  properties.lc = int(model.lc);
  properties.lp = int(model.lp);
  properties.pb = int(model.pb);
  properties.dictSize = kSmallestLzmaDictionary;
  while (properties.dictSize < size && properties.dictSize < kLargestLzmaDictionary) properties.dictSize <<= 1;
  properties.writeEndMark = 0;  // the record gives the archive's length
  properties.numThreads = 1;
  if (LzmaEnc_SetProps(encoder.handle, &properties) != SZ_OK) return PackResult::NoMemory;

  uint8_t header[LZMA_PROPS_SIZE];
  SizeT headerSize = sizeof header;
  if (LzmaEnc_WriteProperties(encoder.handle, header, &headerSize) != SZ_OK || headerSize != LZMA_PROPS_SIZE)
    return PackResult::NoMemory;
  if (!out(header, headerSize)) return PackResult::CannotWrite;

  Input input{{readInput}, &in, size, false};
  Output output{{writeOutput}, &out, false};
  Progress report{{reportProgress}, &progress};
  const SRes result = LzmaEnc_Encode(encoder.handle, &output.vtable, &input.vtable, &report.vtable, &allocator,
                                     &allocator);
  if (input.failed) return PackResult::CannotRead;
  if (output.failed) return PackResult::CannotWrite;
  if (result == SZ_ERROR_MEM) return PackResult::NoMemory;
  if (result != SZ_OK || input.left != 0) return PackResult::CannotRead;
  return PackResult::Ok;
}

}  // namespace plenvok
