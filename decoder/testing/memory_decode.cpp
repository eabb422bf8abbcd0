/*
 * Runs the same header check and patch loop as a file job, with memory for both ends. A stream
 * over the archive feeds readPatchHeader, which may refuse the archive; otherwise the start is
 * reported and applyPatchTo rebuilds into a MemoryTarget.
 */
#include "memory_decode.h"

#include "common/byte_stream.h"
#include "common/patch_header.h"
#include "decoder/patch_applier.h"
#include "decoder/source_target.h"

namespace plenvok {

int decodeInMemory(const uint8_t* archive, size_t archiveSize, const uint8_t* source, size_t sourceSize,
                   std::vector<uint8_t>& target, PatchHeader& header, const JobReport& report) {
  MemoryStream stream(archive, archiveSize);
  // Reset first, so a refused header never carries fields from an earlier call.
  header = PatchHeader{};
  const int headerResult = readPatchHeader(stream, header);
  if (headerResult != kHeaderOk) return headerResult;
  reportStart(header, report);
  MemorySource input(source, sourceSize);
  // MemoryTarget empties `target` here and trims it to the appended bytes when destroyed at
  // return.
  MemoryTarget output(target);
  return applyPatchTo(stream, input, output, header, report);
}

}  // namespace plenvok
