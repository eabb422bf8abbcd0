/*
 * Compresses a byte source into a raw LZMA payload with the SDK encoder. packPayload turns a
 * ByteStream of known length into a pull callback. packStream sets up one encoder, writes its
 * property bytes to the sink, then runs the encode through small adapter structs that route the
 * SDK's callbacks to the caller's std::functions. Each adapter records whether its callback
 * refused, so a failure is reported by where it came from rather than by the SDK's error code.
 */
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
// Every SDK allocation in this file, for the encoder and for the encode, goes through this one
// malloc/free table.
ISzAlloc allocator{allocate, release};

// The SDK's stream interfaces are structs of function pointers, passed by
// address: each adapter starts with one, followed by what it needs.
struct Input {
  ISeqInStream vtable;
  const PackInput* in;
  bool failed;
};
// Returning SZ_ERROR_READ makes the encoder stop. The flag lets packStream report CannotRead,
// since the SDK's code alone does not say which side failed.
SRes readInput(void* p, void* buffer, size_t* size) {
  auto* input = static_cast<Input*>(p);
  if (!(*input->in)(static_cast<uint8_t*>(buffer), *size)) {
    input->failed = true;
    return SZ_ERROR_READ;
  }
  return SZ_OK;
}

struct Output {
  ISeqOutStream vtable;
  const PackedBytes* out;
  bool failed;
};
// Returning 0 instead of size is how the encoder learns that the sink refused. The flag is what
// lets packStream report CannotWrite.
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
// An empty callback is skipped, and so is the count (UInt64)-1.
SRes reportProgress(void* p, UInt64 bytesRead, UInt64) {
  auto* progress = static_cast<Progress*>(p);
  if (*progress->report && bytesRead != UInt64(-1)) (*progress->report)(bytesRead);
  return SZ_OK;
}

struct Encoder {
  // The handle is null when creation fails. packStream checks it before use, and the destructor
  // skips it.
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
                       const PackSettings& settings) {
  uint64_t left = size;
  // Each pull is capped at what is left of size, so the encoder sees the end after exactly size
  // bytes. With size 100 and requests of 64, it gives 64, then 36, then 0, which is the end and
  // returns true. A stream that yields only 30 of the 36 makes it return false.
  const PackInput read = [&](uint8_t* destination, size_t& n) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(n, left));
    n = want ? in.read(destination, want) : 0;
    left -= n;
    return n == want;  // a stream that ends early fails the job
  };
  return packStream(read, size, out, settings, progress);
}

PackResult packStream(const PackInput& in, uint64_t sizeHint, const PackedBytes& out, const PackSettings& settings,
                      const PackProgress& progress) {
  Encoder encoder;
  if (!encoder.handle) return PackResult::NoMemory;
  CLzmaEncProps properties;
  LzmaEncProps_Init(&properties);
  properties.level = settings.level;
  // The size doubles from kSmallestLzmaDictionary until it covers sizeHint or reaches
  // largestDictionary. A hint of three times the smallest size ends at four times it.
  properties.dictSize = kSmallestLzmaDictionary;
  while (properties.dictSize < sizeHint && properties.dictSize < settings.largestDictionary) properties.dictSize <<= 1;
  properties.lc = settings.literalContextBits;
  properties.lp = settings.literalPositionBits;
  properties.pb = settings.positionBits;
  properties.fb = settings.fastBytes;
  properties.btMode = settings.binaryTree;
  properties.mc = settings.matchCycles;
  properties.algo = settings.optimalParse;
  properties.writeEndMark = 0;  // the record gives the archive's length
  properties.numThreads = 1;
  // A rejected set of properties is reported as NoMemory, as is a failed header below.
  if (LzmaEnc_SetProps(encoder.handle, &properties) != SZ_OK) return PackResult::NoMemory;

  uint8_t header[LZMA_PROPS_SIZE];
  SizeT headerSize = sizeof header;
  // The header must be exactly LZMA_PROPS_SIZE bytes, because that is how many the reader takes
  // before the stream.
  if (LzmaEnc_WriteProperties(encoder.handle, header, &headerSize) != SZ_OK || headerSize != LZMA_PROPS_SIZE)
    return PackResult::NoMemory;
  if (!out(header, headerSize)) return PackResult::CannotWrite;

  Input input{{readInput}, &in, false};
  Output output{{writeOutput}, &out, false};
  Progress report{{reportProgress}, &progress};
  const SRes result = LzmaEnc_Encode(encoder.handle, &output.vtable, &input.vtable, &report.vtable, &allocator,
                                     &allocator);
  // The adapters' flags are checked before the SDK result, because a refused callback also makes
  // the encode return an error. Any other error is reported as CannotRead.
  if (input.failed) return PackResult::CannotRead;
  if (output.failed) return PackResult::CannotWrite;
  if (result == SZ_ERROR_MEM) return PackResult::NoMemory;
  if (result != SZ_OK) return PackResult::CannotRead;
  return PackResult::Ok;
}

}  // namespace plenvok
