#include "archive_finish.h"

#include <algorithm>
#include <vector>

#include "common/patch_header.h"

namespace plenvok {
namespace {

// The header at its place (where the file must stand), with the two
// placeholder words at its end filled in; then everything written so far
// must have reached the file.
bool writeFinalHeader(EncodeJob& job, const CommandWriter& out) {
  std::vector<uint8_t> bytes = serializePatchHeader(job.header);
  const uint32_t count = out.commandCount();
  const uint32_t literals = uint32_t(out.literalTotal());
  const uint8_t words[8] = {uint8_t(count),    uint8_t(count >> 8),    uint8_t(count >> 16),    uint8_t(count >> 24),
                            uint8_t(literals), uint8_t(literals >> 8), uint8_t(literals >> 16), uint8_t(literals >> 24)};
  std::copy(words, words + 8, bytes.end() - 8);
  return job.patch.write(bytes.data(), bytes.size()) && job.patch.flush() && !job.patch.failed();
}

}  // namespace

int finishArchive(EncodeJob& job, CommandWriter& out, const FinishMessages& ids, bool scanCompleted) {
  job.messages.send(ids.finalizing, kStageFinalizing, 100.0);
  bool ok = out.finish() && !out.lostElement();
  job.messages.send(ids.updatingHeader, kStageHeaderUpdate);
  const bool repositioned = job.patch.seek(job.headerPosition);
  job.messages.send(ids.closing, kStageClosing);
  ok = repositioned && writeFinalHeader(job, out) && ok;
  job.messages.send(ids.done, kStageDone);
  const bool failed = !ok || !scanCompleted;
  job.messages.send(failed ? ids.errors : ids.finalizedOk, kStageDone);
  return failed ? 1 : 0;
}

}  // namespace plenvok
