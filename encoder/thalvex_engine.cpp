// The Thalvex engine: the standard engine's source search over the whole
// mapped target, plus copies from the part of the target already rebuilt
// (found through the target's own block index), which must reach back more
// than 65520 bytes and are at most 65534 bytes long.
#include <algorithm>

#include "common/platform/file_mapping.h"
#include "copy_search.h"
#include "encode_job.h"
#include "archive_finish.h"
#include "shared_walk.h"

namespace plenvok {
namespace {

thread_local ProgressPacer thalvexPacer;  // for the whole thread, apart from the standard engine's

constexpr int64_t kSelfCopyMinDistance = 65520;
constexpr int64_t kSelfSearchSourceCutoff = 0x200000;  // a source copy this long is not challenged

enum class ScanEnd { Done, Cancelled };

// The searches at a position: a copy from the source, challenged by one
// from the target itself.
template <typename Hash>
struct TargetSearch {
  const SourceBlockIndex& sourceIndex;
  const TargetBlockIndex& targetIndex;
  const uint8_t* target;
  int64_t targetEnd, limit;
  const uint8_t* source;
  int64_t sourceEnd;
  Hash hash;
  // Probing ahead (firstPossible) pays only where chains are long.
  bool probesAhead = sourceIndex.dense() || targetIndex.dense();

  Decision operator()(int64_t r) const {
    if (r >= limit - 8) return {};
    const uint32_t crc = hash(target + r);
    const bool selfToo = r + kFarAhead > kSelfCopyMinDistance;
    if (r + kFarAhead < limit - 8) {
      const uint32_t far = hash(target + r + kFarAhead);
      sourceIndex.prefetchBucket(far, target + r + kFarAhead);
      if (selfToo) targetIndex.prefetchBucket(far, target + r + kFarAhead);
    }
    if (r + kNearAhead < limit - 8) {
      const uint32_t near = hash(target + r + kNearAhead);
      sourceIndex.prefetchEntries(near, target + r + kNearAhead);
      if (selfToo) targetIndex.prefetchEntries(near, target + r + kNearAhead);
    }
    const CopyFound fromSource = searchSource(sourceIndex, crc, target, r, limit, source, sourceEnd);
    CopyFound fromTarget;
    if (r > kSelfCopyMinDistance && fromSource.length < kSelfSearchSourceCutoff)
      fromTarget = searchTarget(targetIndex, crc, target, r, limit, targetEnd, fromSource.length);
    if (fromTarget.length > fromSource.length) return {fromTarget.length, fromTarget.position, true};
    return {fromSource.length, fromSource.position, false};
  }

  // The first position of [r, end) at which either search could find a
  // copy, `end` when there is none: the positions before it are literals.
  // At most kLongestProbedStretch positions.
  int64_t firstPossible(int64_t r, int64_t end) const {
    const int64_t count = std::min(end, limit - 8) - r;  // from limit - 8 on the searches find nothing
    if (count <= 0) return end;
    ChainProbe fromSource[kLongestProbedStretch], fromTarget[kLongestProbedStretch];
    size_t sources = 0, targets = 0;
    hashAhead(
        target, r, count, hash,
        [&](uint32_t crc, int64_t at) {
          sourceIndex.prefetchBucket(crc, target + at);
          if (at > kSelfCopyMinDistance) targetIndex.prefetchBucket(crc, target + at);
        },
        [&](uint32_t crc, int64_t at) {
          addProbe(sourceIndex, crc, target + at, at, UINT64_MAX, fromSource, sources);
          // The self search examines the blocks far enough back, when there are any.
          if (at > kSelfCopyMinDistance)
            addProbe(targetIndex, crc, target + at, at, uint64_t(at - kSelfCopyMinDistance), fromTarget, targets);
        });
    return std::min(firstProbeWithCandidate(sourceIndex, fromSource, sources, end),
                    firstProbeWithCandidate(targetIndex, fromTarget, targets, end));
  }
};

template <typename Hash>
ScanEnd scan(EncodeJob& job, CommandWriter& out, const FileMapping& sourceFile, const FileMapping& targetFile,
             Hash hash) {
  const uint8_t* target = targetFile.data();
  const int64_t targetEnd = int64_t(targetFile.size());
  const int64_t limit = targetEnd < 16 ? targetEnd : targetEnd - 16;
  const TargetSearch<Hash> search{job.sourceIndex, *job.targetIndex, target, targetEnd, limit,
                                  sourceFile.data(), int64_t(sourceFile.size()), hash};
  auto take = [&](int64_t r, const Decision& d) {
    if (thalvexPacer.due() &&
        job.messages.send(kEncodeMsgThalvexProgress, kStageThalvexScanning, double(r) * 100.0 / double(targetEnd)))
      return false;
    if (d.length > 0)
      out.copy(d.position, uint64_t(d.length), target + r, d.fromTarget);
    else
      out.literalByte(target + r + 1);
    return true;
  };
  int64_t r = walkGreedily(0, limit, search, take);
  if (r < 0) return ScanEnd::Cancelled;
  while (r < targetEnd) out.literalByte(target + ++r);
  out.emitLiteralRun(target + targetEnd);
  return ScanEnd::Done;
}

#if PLENVOK_HAVE_CRC32C_INSTRUCTION
__attribute__((target("sse4.2"), flatten)) ScanEnd scanWithInstruction(EncodeJob& job, CommandWriter& out,
                                                                       const FileMapping& source,
                                                                       const FileMapping& target) {
  return scan(job, out, source, target, InstructionHash{});
}
#endif

}  // namespace

int runThalvexEngine(EncodeJob& job) {
  const FileMapping& source = job.sourceMap;
  const FileMapping& target = job.targetMap;
  if (!source.data() || !target.data()) return 1;
  CommandWriter out(job.patch, true, job.maskBuffer.get());

  ScanEnd end;
#if PLENVOK_HAVE_CRC32C_INSTRUCTION
  if (blockHashInstructionAvailable())
    end = scanWithInstruction(job, out, source, target);
  else
#endif
    end = scan(job, out, source, target, PortableHash{});

  return finishArchive(job, out, kThalvexFinish, end == ScanEnd::Done);
}

}  // namespace plenvok
