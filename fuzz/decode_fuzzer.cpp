// libFuzzer target: the header reader and whole decodes of in-memory archives.
//
// Each input is decoded twice against a small fixed source: once exactly as
// a job would (so the header and source checks stand in the way), and once
// with the header's source fields made to match, so that mutated command
// streams always reach the command loop.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/byte_stream.h"
#include "common/checksum.h"
#include "common/patch_header.h"
#include "decoder/testing/memory_decode.h"
#include "decoder/patch_applier.h"
#include "decoder/source_target.h"
#include "fuzz_source.h"

namespace {

const std::vector<uint8_t>& source() {
  static const std::vector<uint8_t> bytes = plenvok::fuzz::fuzzSource();
  return bytes;
}

// Target sizes a damaged header may announce are capped so that a run stays
// small in memory; the loop never writes beyond the announced size.
constexpr uint32_t kMaxTarget = 1u << 20;

// Cancels some jobs half-way, as a caller would.
int PLENVOK_STDCALL onReport(uint32_t, uint32_t, double value, int32_t percent, uint32_t userData,
                             plenvok::WindowHandle) {
  return percent == 48 && value > 50.0 && (userData & 1) ? plenvok::kDecodeCancel : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace plenvok;
  const std::vector<uint8_t>& old = source();
  PatchHeader header{};
  {
    MemoryStream stream(data, size);
    if (readPatchHeader(stream, header) == kHeaderOk && header.targetSize <= kMaxTarget) {
      std::vector<uint8_t> target;
      PatchHeader again{};
      decodeInMemory(data, size, old.data(), old.size(), target, again,
                     JobReport::library(&onReport, uint32_t(size), nullptr));
    }
  }
  // Again with the source fields made to match: straight to the command loop.
  MemoryStream stream(data, size);
  header = PatchHeader{};
  const int headerResult = readPatchHeader(stream, header);
  if (headerResult != kHeaderOk && headerResult != 1 && headerResult != 2) return 0;
  header.sourceSize = uint32_t(old.size());
  header.sourceChecksum = adler32Update(kChecksumSeed, old.data(), old.size());
  if (header.targetSize > kMaxTarget) header.targetSize = kMaxTarget;
  std::vector<uint8_t> target;
  MemorySource input(old.data(), old.size());
  MemoryTarget output(target);
  applyPatchTo(stream, input, output, header, JobReport());
  return 0;
}
