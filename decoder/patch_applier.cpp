#include "patch_applier.h"

#include <algorithm>
#include <memory>

#include "command_loop.h"
#include "common/checksum.h"
#include "common/platform/file_identity.h"
#include "decode_messages.h"
#include "source_check.h"

namespace plenvok {
namespace {

constexpr size_t kSourceCheckChunk = 22208;
constexpr uint64_t kMaxSourceSize = uint64_t(1) << 32;
constexpr uint64_t kMaxTargetHistory = uint64_t(1) << 20;
// Below this, a helper thread would cost more than the check it takes over.
constexpr uint64_t kConcurrentCheckMin = uint64_t(1) << 20;

// The source pass: walks the source in the chunks its reports are counted
// in, calling take(position, n) for each, which returns the bytes it got
// (fewer when the file shrank under us: the pass ends there).
template <typename Take>
void sourcePass(uint64_t length, const JobReport& report, Take take) {
  const bool reports = report.mode() == DecodeMode::Library;
  const uint64_t step = length / 10;
  uint64_t sinceReport = 0, checked = 0;
  while (checked < length) {
    const size_t n = size_t(std::min<uint64_t>(kSourceCheckChunk, length - checked));
    const size_t got = take(checked, n);
    sinceReport += got;
    if (sinceReport > step) {
      sinceReport = 0;
      if (reports) report.send(kMsgSourceCheck, 100.0 * double(checked) / double(length), kStageLoading);
    }
    checked += got;
    if (got < n) break;  // the checksum will tell
  }
  if (reports) report.send(kMsgSourceChecked, 100.0 * double(checked) / double(length), kStageChecked);
}

// Checksums the whole source during the pass.
uint32_t checkSource(SourceInput& source, const JobReport& report) {
  uint32_t sum = kChecksumSeed;
  std::unique_ptr<uint8_t[]> chunk;
  sourcePass(source.size(), report, [&](uint64_t position, size_t n) {
    if (const uint8_t* bytes = source.view(position, n)) {
      sum = adler32Update(sum, bytes, n);
      return n;
    }
    if (!chunk) chunk.reset(new uint8_t[kSourceCheckChunk]);
    const size_t got = source.readAt(position, chunk.get(), n);
    sum = adler32Update(sum, chunk.get(), got);
    return got;
  });
  return sum;
}

// Only the pass's reports, for a source held whole in memory (which never
// reads short) whose checksum is computed elsewhere.
void reportSourcePass(uint64_t length, const JobReport& report) {
  sourcePass(length, report, [](uint64_t, size_t n) { return n; });
}

int32_t readCommandCount(ByteStream& archive) {
  uint8_t b[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  archive.read(b, 4);
  return static_cast<int32_t>(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
}

}  // namespace

void reportStart(const PatchHeader& header, const JobReport& report) {
  report.send(messagesFor(header.engine).startProcessing, 0.0, kStageStart);
}

int applyPatch(ByteStream& archive, const PatchFiles& files, const PatchHeader& header, const JobReport& report,
               const TargetRules& rules, TargetOutcome* outcome) {
  if (outcome) *outcome = TargetOutcome{};
  reportStart(header, report);
  std::unique_ptr<SourceInput> source = openSourceFile(files.source);
  if (!source) return kDecodeCannotOpen;
  // Refused before any work: a name that only a regular file's may be
  // replaced by the result, and never one of the job's inputs.
  const NameState existing = nameState(files.target);
  if (existing == NameState::Other || (existing == NameState::RegularFile && rules.existing == ExistingFile::Keep))
    return kDecodeCannotCreateTarget;
  if (!rules.mayBeSource && sameFile(files.target, files.source)) return kDecodeCannotCreateTarget;
  for (const auto& input : files.inputs)
    if (sameFile(files.target, input)) return kDecodeCannotCreateTarget;
  // Thalvex archives copy from the target itself: the target reads those
  // bytes back through a mapping of the file where it can, else it keeps
  // them in memory as far as it is reasonable.
  FileTarget target;
  target.placement.existing = rules.existing;
  target.placement.backupNames = rules.backupNames;
  const size_t history = header.engine != 0 ? size_t(std::min<uint64_t>(header.targetSize, kMaxTargetHistory)) : 0;
  if (!target.create(files.target, history, header.targetSize)) return kDecodeCannotCreateTarget;
  const int result = applyPatchTo(archive, *source, target, header, report);
  if (outcome) {
    outcome->verified = target.placement.tried;
    outcome->placement = target.placement.result;
    outcome->backup = target.placement.backup;
  }
  return result;
}

int applyPatchTo(ByteStream& archive, SourceInput& source, TargetOutput& target, const PatchHeader& header,
                 const JobReport& report) {
  const EngineMessages& ids = messagesFor(header.engine);
  const uint64_t sourceLength = source.size();
  if (sourceLength == 0) {
    report.send(ids.startProcessing, 0.0, kStageStart);
    return kDecodeCannotCreateTarget;
  }
  report.send(ids.writingHeader, 0.0, kStageHeader);
  if (sourceLength != header.sourceSize || sourceLength >= kMaxSourceSize) return kDecodeSourceSizeDiffers;
  report.send(ids.startLoading, 0.0, kStageLoading);

  // A source held whole in memory is checksummed while the job goes on (a
  // helper thread starts now). Its verdict is taken before anything could
  // tell that the loop ran: before the loop's first delivered report, and
  // before the final reports. A mismatch then throws away what was written,
  // and the job ends with the same reports and result as if the source had
  // been checked first.
  std::unique_ptr<SourceCheck> pendingCheck;
  if (const uint8_t* whole = source.view(0, size_t(sourceLength)); whole && sourceLength >= kConcurrentCheckMin)
    pendingCheck = SourceCheck::start(whole, sourceLength);
  if (pendingCheck) {
    reportSourcePass(sourceLength, report);
  } else if (checkSource(source, report) != header.sourceChecksum) {
    return kDecodeSourceChecksumDiffers;
  }
  // False when the pending check found a mismatch (what was written is thrown away).
  auto sourceMatches = [&] {
    if (!pendingCheck) return true;
    const bool matches = pendingCheck->result() == header.sourceChecksum;
    pendingCheck.reset();
    if (!matches) target.discard();
    return matches;
  };

  const int32_t commandCount = readCommandCount(archive);
  if (commandCount <= 0) return sourceMatches() ? kDecodeNoCommands : kDecodeSourceChecksumDiffers;

  CommandLoop loop(source, target, header.engine != 0, header.targetSize);
  loop.openStreams(archive);

  // About twenty progress reports, each one a chance to cancel: the first
  // after `interval` commands, then one after every further interval + 1.
  const int64_t interval = commandCount / 20;
  int64_t done = 0, processed = 0, batch = interval;
  while (true) {
    batch = std::min<int64_t>(batch, commandCount - done);
    if (!loop.run(uint64_t(batch))) break;
    done += batch;
    if (done == commandCount) break;
    processed += interval;
    if (report.delivers() && !sourceMatches()) return kDecodeSourceChecksumDiffers;
    if (report.send(ids.processing, 100.0 * double(processed) / double(commandCount), kStageProcessing)) break;
    batch = interval + 1;
  }

  if (!sourceMatches()) return kDecodeSourceChecksumDiffers;
  report.send(ids.processing, 100.0, kStageProcessing);
  report.send(ids.finalizing, 100.0, kStageFinalizing);
  const bool written = target.finish();
  source.release();  // the target may take the source's own name
  report.send(ids.completed, 100.0, kStageDone);
  // The size counts as much as the checksum: a result of another length is
  // not the file the archive describes, whatever its checksum.
  const bool rebuilt = written && !loop.overran() && target.size() == header.targetSize &&
                       target.checksum() == header.targetChecksum;
  const bool kept = rebuilt && target.keep();
  report.send(kept ? ids.finishedOk : ids.finishedErrors, 100.0, kStageDone);
  return kept ? kDecodeOk : rebuilt ? kDecodeCannotCreateTarget : kDecodeFailed;
}

}  // namespace plenvok
