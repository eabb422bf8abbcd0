// The encoding driver: opens the files, reads the source once (its checksum
// and block index) and, for the Thalvex engine, the target (its checksum
// and block index), writes the archive header and hands over to the chosen
// engine. The standard engine takes the target's checksum as it scans it.
#include "encode_job.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <optional>
#include <vector>

#include "common/block_hash.h"
#include "common/checksum.h"
#include "common/patch_header.h"
#include "common/platform/file_identity.h"
#include "common/text.h"
#include "second_thread.h"

namespace plenvok {
namespace {

constexpr uint64_t kLargestFile = 0xFFFFFFFFull;  // sizes are 32-bit in the archive
constexpr uint64_t kSumPiece = 256 * 1024;          // the files' checksums are taken by pieces this long

// A path field, or an empty path when the field has no terminating zero.
std::filesystem::path pathField(const char16_t* field) {
  std::u16string text;
  if (!readField(field, kPathUnits, text)) return {};
  return toPath(text);
}

// Copies a version text (at most 31 units) into a header field.
void copyVersionText(char16_t (&to)[kVersionTextUnits], const char16_t* from) {
  const size_t n = fieldLength(from, kVersionTextUnits - 1);
  std::copy(from, from + n, to);
  to[n] = 0;
}

void printOpenFailure(const std::filesystem::path& target, const std::filesystem::path& patch,
                      const std::filesystem::path& source) {
  auto show = [](const std::filesystem::path& p) {
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
  };
  std::printf("\n Could not open one of the input file\n 1. %s\n 2. %s\n 3. %s \n", show(target).c_str(),
              show(patch).c_str(), show(source).c_str());
  std::fflush(stdout);
}

}  // namespace

uint16_t searchDepthForLevel(uint8_t level) {
  static constexpr uint16_t kDepth[11] = {32, 64, 128, 512, 2048, 4096, 8192, 16384, 32767, 65530, 256};
  return kDepth[level > 10 ? 4 : level];
}

EncodeJob::EncodeJob(const EncodeJobParams& p)
    : params(p),
      messages(p),
      thalvex(p.engine != 0),
      searchDepth(searchDepthForLevel(p.level)),
      targetCapacity(uint16_t(searchDepth / 2 + 1)),
      sourceIndex(searchDepth) {
  if (thalvex) targetIndex.emplace(targetCapacity);
}

bool EncodeJob::setUp() {
  header = makeEncoderHeader();
  header.engine = params.engine;
  copyVersionText(header.sourceVersion, params.sourceVersion);
  copyVersionText(header.targetVersion, params.targetVersion);
  maskBuffer.reset(new (std::nothrow) uint8_t[kMaxLiteralRun + 1]);
  if (!maskBuffer || !sourceIndex.allocate()) return false;
  return !targetIndex || targetIndex->allocate();
}

namespace {

// Links an index over its whole mapped file, a piece at a time from the
// end backwards, and offers each piece to `sums` right after linking it,
// while it is cached. With `mapsIn`, each 4 MiB chunk is first mapped in
// whole (when two threads link the same file, one of them does that).
// `beforeChunk(done)` comes before each chunk, with the bytes a pass from
// the start would have read by that chunk's end; when it returns false the
// pass stops and so does this (false).
template <typename Index, typename BeforeChunk>
bool linkAndSum(Index& index, typename Index::Buckets buckets, const FileMapping& file, bool mapsIn,
                PieceChecksum& sums, BeforeChunk beforeChunk) {
  static_assert(kReadChunk % kSumPiece == 0, "pieces never straddle chunks");
  const uint64_t size = file.size();
  const uint64_t chunks = (size + kReadChunk - 1) / kReadChunk;
  for (uint64_t k = chunks; k-- > 0;) {
    if (!beforeChunk(std::min(size, (chunks - k) * kReadChunk))) return false;
    const uint64_t chunkBegin = k * kReadChunk;
    if (mapsIn) file.mapIn(chunkBegin, kReadChunk);
    for (uint64_t end = std::min(size, chunkBegin + kReadChunk); end > chunkBegin;) {
      const uint64_t begin = chunkBegin + (end - chunkBegin - 1) / kSumPiece * kSumPiece;
      index.link(buckets, begin, end);
      sums.sumFromBack(begin);
      end = begin;
    }
  }
  return true;
}

}  // namespace

// The source pass over a mapped source: its index (all of it, or the half
// of the buckets not left to the second thread) and its share of the
// source's pieces to sum, with a progress message per chunk. False when the
// caller cancelled.
bool EncodeJob::indexSource(SourceBlockIndex::Buckets buckets) {
  const uint64_t size = sourceMap.size();
  return linkAndSum(sourceIndex, buckets, sourceMap, true, sourceSums, [&](uint64_t done) {
    return !messages.send(kEncodeMsgSourceProgress, 16, double(done) * 100.0 / double(size));
  });
}

// The source pass over a source that could not be mapped: its checksum
// only. False when the caller cancelled.
bool EncodeJob::sumSource(FileChunks& chunks, uint32_t& checksum) {
  const uint64_t size = uint64_t(source.size());
  checksum = kChecksumSeed;
  uint64_t done = 0;
  const uint8_t* chunk;
  for (size_t n; (n = chunks.next(chunk)) > 0;) {
    done += n;
    if (messages.send(kEncodeMsgSourceProgress, 16, double(done) * 100.0 / double(size))) return false;
    checksum = adler32Update(checksum, chunk, n);
  }
  return true;
}

int EncodeJob::run() {
  targetPath = pathField(params.targetPath);
  patchPath = pathField(params.patchPath);
  sourcePath = pathField(params.sourcePath);

  const bool pathsReadable = !targetPath.empty() && !patchPath.empty() && !sourcePath.empty();
  if (pathsReadable) {
    target.open(targetPath, FileMode::Read);
    source.open(sourcePath, FileMode::Read);
    // Creating the patch would empty it: never when it is one of the inputs.
    if (!sameFile(patchPath, sourcePath) && !sameFile(patchPath, targetPath))
      patch.open(patchPath, FileMode::CreateReadWrite);
  }
  messages.stage(kEncodeMsgStage, 5);
  if (!target.isOpen() || !patch.isOpen() || !source.isOpen()) {
    printOpenFailure(targetPath, patchPath, sourcePath);
    messages.stage(kEncodeMsgCouldNotOpen, 5);
    return 1;
  }

  const int64_t targetSize = target.size();
  const int64_t sourceSize = source.size();
  if (targetSize <= 0 || sourceSize <= 0 || uint64_t(targetSize) > kLargestFile ||
      uint64_t(sourceSize) > kLargestFile) {
    messages.stage(kEncodeMsgInvalidSizes, 5);
    return 1;
  }
  messages.stage(kEncodeMsgStage, 16);

  sourceMap.open(sourcePath);
  // The Thalvex engine reads the target at random; the standard engine
  // reads it once, in order, in chunks.
  if (targetIndex) targetMap.open(targetPath);
  const bool sourceIndexing = sourceMap.data() != nullptr;
  const bool targetIndexing = targetIndex && targetMap.data();
  std::optional<FileChunks> sourceChunks;  // the source read, when it could not be mapped
  if (!sourceIndexing) sourceChunks.emplace(source);
  if ((sourceChunks && !sourceChunks->ready()) ||
      (sourceIndexing &&
       (!sourceIndex.attach(sourceMap.data(), sourceMap.size(), kReadChunk) ||
        !sourceSums.attach(sourceMap.data(), sourceMap.size(), kSumPiece))) ||
      (targetIndexing && (!targetIndex->attach(targetMap.data(), targetMap.size(), kReadChunk) ||
                          !targetSums.attach(targetMap.data(), targetMap.size(), kSumPiece)))) {
    messages.stage(kEncodeMsgNotEnoughMemory, 5);
    return 1;
  }

  // Each index is linked in two halves of its buckets, one per thread: the
  // work splits evenly whatever the files' sizes. The first thread links
  // the source's lower half (with the progress messages) and then the
  // target's; the second starts with the target's upper half, so that the
  // two threads read different files as long as they can, and then the
  // source's. Each file is mapped in chunk by chunk by the thread that
  // reaches it first. Both threads sum the pieces of a file as they link
  // them, and a thread done early sums the source from the start. When no
  // thread can be started its work runs after the first thread's.
  std::atomic<bool> cancelled{false};  // the job ends early: the second thread need not finish
  auto notCancelled = [&](uint64_t) { return !cancelled; };
  SecondThread background([&] {
    if (targetIndexing &&
        !linkAndSum(*targetIndex, TargetBlockIndex::Buckets::UpperHalf, targetMap, true, targetSums, notCancelled))
      return;
    if (sourceIndexing &&
        !linkAndSum(sourceIndex, SourceBlockIndex::Buckets::UpperHalf, sourceMap, false, sourceSums, notCancelled))
      return;
    if (sourceIndexing && !cancelled) sourceSums.sumFromFront();
  });

  uint32_t sourceChecksum;
  const bool passed =
      sourceIndexing ? indexSource(SourceBlockIndex::Buckets::LowerHalf) : sumSource(*sourceChunks, sourceChecksum);
  if (!passed) {
    cancelled = true;
    return 1;
  }
  messages.stage(kEncodeMsgSourcePassDone, 21);
  if (targetIndexing) {
    linkAndSum(*targetIndex, TargetBlockIndex::Buckets::LowerHalf, targetMap, false, targetSums,
               [](uint64_t) { return true; });
    targetSums.sumFromFront();
  }
  background.join();
  if (sourceIndexing) sourceChecksum = sourceSums.joined();
  if (targetIndexing) header.targetChecksum = targetSums.joined();

  header.versionMajor = params.versionMajor;
  header.versionMinor = params.versionMinor;
  header.versionBuild = params.versionBuild;
  messages.stage(kEncodeMsgWritingHeader, 32);
  header.sourceSize = uint32_t(sourceSize);
  header.targetSize = uint32_t(targetSize);
  header.sourceChecksum = sourceChecksum;
  writeField(header.sourceFileName, kPathUnits, std::u16string_view(params.sourcePath, fieldLength(params.sourcePath, kPathUnits)));

  // Written again by the engine once the command counts (and for the
  // standard engine the target's checksum) are known.
  const std::vector<uint8_t> headerBytes = serializePatchHeader(header);
  headerPosition = patch.tell();
  if (!patch.write(headerBytes.data(), headerBytes.size())) return 1;

  int result = thalvex ? runThalvexEngine(*this) : runStandardEngine(*this, uint64_t(targetSize));

  messages.stage(kEncodeMsgStage, 80);
  messages.stage(kEncodeMsgStage, 100);
  if (!patch.close()) result = 1;
  target.close();
  source.close();
  return result;
}

}  // namespace plenvok
