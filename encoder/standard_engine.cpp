// The standard engine: copies from the source only. The target is streamed
// in 4 MiB chunks; every byte position of a chunk is looked up in the source
// index and the longest copy found is taken greedily, else one literal byte.
#include <optional>

#include "common/checksum.h"
#include "common/platform/file_mapping.h"
#include "file_chunks.h"
#include "copy_search.h"
#include "encode_job.h"
#include "archive_finish.h"
#include "shared_walk.h"

namespace plenvok {
namespace {

thread_local ProgressPacer standardPacer;  // for the whole thread, see ProgressPacer

enum class ScanEnd { Done, Cancelled, ReadFailed };

// The search at a position of one chunk.
template <typename Hash>
struct ChunkSearch {
  const SourceBlockIndex& index;
  const uint8_t* chunk;
  int64_t limit;
  const uint8_t* source;
  int64_t sourceSize;
  Hash hash;
  // Probing ahead (firstPossible) pays only where chains are long.
  bool probesAhead = index.dense();

  Decision operator()(int64_t q) const {
    if (q >= limit - 8) return {};
    if (q + kFarAhead < limit - 8) index.prefetchBucket(hash(chunk + q + kFarAhead), chunk + q + kFarAhead);
    if (q + kNearAhead < limit - 8) index.prefetchEntries(hash(chunk + q + kNearAhead), chunk + q + kNearAhead);
    const CopyFound found = searchSource(index, hash(chunk + q), chunk, q, limit, source, sourceSize);
    return {found.length, found.position, false};
  }

  // The first position of [q, end) at which the search could find a copy,
  // `end` when there is none: the positions before it are literals. At
  // most kLongestProbedStretch positions.
  int64_t firstPossible(int64_t q, int64_t end) const {
    const int64_t count = std::min(end, limit - 8) - q;  // from limit - 8 on the search finds nothing
    if (count <= 0) return end;
    ChainProbe probes[kLongestProbedStretch];
    size_t n = 0;
    hashAhead(
        chunk, q, count, hash, [&](uint32_t crc, int64_t at) { index.prefetchBucket(crc, chunk + at); },
        [&](uint32_t crc, int64_t at) { addProbe(index, crc, chunk + at, at, UINT64_MAX, probes, n); });
    return firstProbeWithCandidate(index, probes, n, end);
  }
};

// Scans one chunk and adds it to the target's checksum; `before` is the
// number of target bytes ahead of it.
template <typename Hash>
inline ScanEnd scanChunk(EncodeJob& job, CommandWriter& out, const uint8_t* chunk, int64_t length, uint64_t before,
                         uint64_t targetSize, const uint8_t* source, int64_t sourceSize, uint32_t& checksum,
                         Hash hash) {
  const int64_t limit = length < 16 ? length : length - 16;
  const ChunkSearch<Hash> search{job.sourceIndex, chunk, limit, source, sourceSize, hash};
  auto take = [&](int64_t q, const Decision& d) {
    if (standardPacer.due() &&
        job.messages.send(kEncodeMsgStandardProgress, kStageScanning, double(before + q) * 100.0 / double(targetSize)))
      return false;
    if (d.length > 0)
      out.copy(d.position, uint64_t(d.length), chunk + q);
    else
      out.literalByte(chunk + q + 1);
    return true;
  };
  // The sum is done by the walk's second thread alongside the walk.
  int64_t q = walkGreedily(0, limit, search, take, [&] { checksum = adler32Update(checksum, chunk, size_t(length)); });
  if (q < 0) return ScanEnd::Cancelled;
  while (q < length) out.literalByte(chunk + ++q);
  out.emitLiteralRun(chunk + length);
  return ScanEnd::Done;
}

// Scans the target chunk by chunk, summing it.
template <typename Hash>
ScanEnd scanTarget(EncodeJob& job, CommandWriter& out, FileChunks& target, uint64_t targetSize,
                   const FileMapping& source, uint32_t& checksum, Hash hash) {
  uint64_t before = 0;
  const uint8_t* chunk;
  for (size_t n; (n = target.next(chunk)) > 0; before += n) {
    if (scanChunk(job, out, chunk, int64_t(n), before, targetSize, source.data(), int64_t(source.size()), checksum,
                  hash) == ScanEnd::Cancelled)
      return ScanEnd::Cancelled;
  }
  // A read that failed, or a file that changed size, ends the chunks early
  // (or late): the archive would not rebuild the target.
  return before == targetSize ? ScanEnd::Done : ScanEnd::ReadFailed;
}

#if PLENVOK_HAVE_CRC32C_INSTRUCTION
__attribute__((target("sse4.2"), flatten)) ScanEnd scanTargetWithInstruction(EncodeJob& job, CommandWriter& out,
                                                                             FileChunks& target, uint64_t targetSize,
                                                                             const FileMapping& source,
                                                                             uint32_t& checksum) {
  return scanTarget(job, out, target, targetSize, source, checksum, InstructionHash{});
}
#endif

}  // namespace

int runStandardEngine(EncodeJob& job, uint64_t targetSize) {
  job.messages.send(kEncodeMsgStandardStart, kStageEngineStart);
  const FileMapping& source = job.sourceMap;
  if (!source.data()) return 1;
  CommandWriter out(job.patch, false, job.maskBuffer.get());
  std::optional<FileChunks> target(std::in_place, job.target);
  if (!target->ready()) return 1;

  job.messages.send(kEncodeMsgStandardStart, kStageScanning);
  ScanEnd end;
  uint32_t& targetChecksum = job.header.targetChecksum;
  targetChecksum = kChecksumSeed;
#if PLENVOK_HAVE_CRC32C_INSTRUCTION
  if (blockHashInstructionAvailable())
    end = scanTargetWithInstruction(job, out, *target, targetSize, source, targetChecksum);
  else
#endif
    end = scanTarget(job, out, *target, targetSize, source, targetChecksum, PortableHash{});

  target.reset();  // the read buffer is not needed any more
  return finishArchive(job, out, kStandardFinish, end == ScanEnd::Done);
}

}  // namespace plenvok
