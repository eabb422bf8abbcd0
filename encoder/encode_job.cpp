// The encoding driver: opens the files, reads the source once (its checksum
// and block index) and, for the Thalvex engine, the target (its checksum
// and block index), writes the archive header and hands over to the chosen
// engine. The standard engine takes the target's checksum as it scans it.
#include "encode_job.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "common/block_hash.h"
#include "common/checksum.h"
#include "common/patch_header.h"
#include "common/platform/file_identity.h"
#include "common/text.h"
#include "link_pass.h"
#include "second_thread.h"

namespace plenvok {
namespace {

constexpr uint64_t kLargestFile = 0xFFFFFFFFull;  // sizes are 32-bit in the archive

OpenFailureReporter openFailureReporter = nullptr;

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

}  // namespace

void setOpenFailureReporter(OpenFailureReporter reporter) { openFailureReporter = reporter; }

uint16_t searchDepthForLevel(uint8_t level) {
  static constexpr uint16_t kDepth[11] = {32, 64, 128, 512, 2048, 4096, 8192, 16384, 32767, 65530, 256};
  return kDepth[level > 10 ? 4 : level];
}

EncodeJob::EncodeJob(const EncodeJobParams& p, BinaryFile* archive, SourceBlockIndex* index)
    : params(p),
      messages(p),
      thalvex(p.engine != 0),
      searchDepth(searchDepthForLevel(p.level)),
      targetCapacity(uint16_t(searchDepth / 2 + 1)),
      ownSourceIndex(searchDepth),
      sourceIndex(index ? *index : ownSourceIndex),
      patch(archive ? *archive : ownPatch),
      archiveGiven(archive != nullptr) {
  if (thalvex) targetIndex.emplace(targetCapacity, true);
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

// The source pass over a source that could not be mapped: its checksum
// only. False when the caller cancelled.
bool EncodeJob::sumSource(FileChunks& chunks, uint32_t& checksum) {
  const uint64_t size = uint64_t(source.size());
  checksum = kChecksumSeed;
  uint64_t done = 0;
  const uint8_t* chunk;
  for (size_t n; (n = chunks.next(chunk)) > 0;) {
    done += n;
    if (messages.send(kEncodeMsgSourceProgress, kStageSourcePass, double(done) * 100.0 / double(size))) return false;
    checksum = adler32Update(checksum, chunk, n);
  }
  return true;
}

void EncodeJob::useFiles(const std::filesystem::path& source, const std::filesystem::path& target) {
  sourcePath = source;
  targetPath = target;
  filesGiven = true;
}

int EncodeJob::run() {
  if (!filesGiven) {
    targetPath = pathField(params.targetPath);
    patchPath = pathField(params.patchPath);
    sourcePath = pathField(params.sourcePath);
  }

  const bool pathsReadable = !targetPath.empty() && (archiveGiven || !patchPath.empty()) && !sourcePath.empty();
  if (pathsReadable) {
    target.open(targetPath, FileMode::Read);
    source.open(sourcePath, FileMode::Read);
    // The inputs first: the patch is written beside its name, which is
    // never one of the inputs', nor anything but a regular file's (unless
    // the caller gave the file it goes into).
    if (!archiveGiven && target.isOpen() && source.isOpen() && nameState(patchPath) != NameState::Other &&
        !sameFile(patchPath, sourcePath) && !sameFile(patchPath, targetPath) &&
        patchFile.create(numberedNames(patchPath, ".part")))
      patch.attach(patchFile.handle());
  }
  messages.stage(kEncodeMsgStage, kStageOpened);
  if (!target.isOpen() || !patch.isOpen() || !source.isOpen()) {
    if (openFailureReporter) openFailureReporter(params.targetPath, params.patchPath, params.sourcePath);
    messages.stage(kEncodeMsgCouldNotOpen, kStageOpened);
    return 1;
  }

  const int64_t targetSize = target.size();
  const int64_t sourceSize = source.size();
  if (targetSize <= 0 || sourceSize <= 0 || uint64_t(targetSize) > kLargestFile ||
      uint64_t(sourceSize) > kLargestFile) {
    messages.stage(kEncodeMsgInvalidSizes, kStageOpened);
    return 1;
  }
  messages.stage(kEncodeMsgStage, kStageSourcePass);

  sourceMap.open(sourcePath);
  // The Thalvex engine reads the target at random; the standard engine
  // reads it once, in order, in chunks.
  if (targetIndex) targetMap.open(targetPath);
  // An index is built only for a file that could be mapped; without the
  // mapping the engine fails anyway.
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
    messages.stage(kEncodeMsgNotEnoughMemory, kStageOpened);
    return 1;
  }

  // The two threads link the indexes together (the first one sending the
  // source's progress messages), then sum what is left of the files from
  // the start. When no thread can be started its work runs after the first
  // thread's.
  LinkPass pass;
  if (sourceIndexing) pass.add(sourceIndex, sourceMap, sourceSums);
  if (targetIndexing) pass.add(*targetIndex, targetMap, targetSums);
  auto sumRest = [&] {
    sourceSums.sumFromFront();
    targetSums.sumFromFront();
  };
  SecondThread background([&] {
    if (pass.run(nullptr)) sumRest();
  });

  uint32_t sourceChecksum;
  const uint64_t size = sourceMap.size();
  const LinkPass::Progress progress = [&](uint64_t done) {
    return !messages.send(kEncodeMsgSourceProgress, kStageSourcePass, double(done) * 100.0 / double(size));
  };
  const bool passed =
      sourceIndexing ? pass.run(&progress) : sumSource(*sourceChunks, sourceChecksum) && pass.run(nullptr);
  if (!passed) {
    pass.cancel();
    return 1;
  }
  messages.stage(kEncodeMsgSourcePassDone, kStageSourceDone);
  sumRest();
  background.join();
  if (sourceIndexing) sourceChecksum = sourceSums.joined();
  if (targetIndexing) header.targetChecksum = targetSums.joined();

  header.versionMajor = params.versionMajor;
  header.versionMinor = params.versionMinor;
  header.versionBuild = params.versionBuild;
  messages.stage(kEncodeMsgWritingHeader, kStageHeader);
  header.sourceSize = uint32_t(sourceSize);
  header.targetSize = uint32_t(targetSize);
  header.sourceChecksum = sourceChecksum;
  if (filesGiven)
    writeField(header.sourceFileName, kPathUnits, sourcePath.filename().u16string());
  else
    writeField(header.sourceFileName, kPathUnits, std::u16string_view(params.sourcePath, fieldLength(params.sourcePath, kPathUnits)));

  // Written again by the engine once the command counts (and for the
  // standard engine the target's checksum) are known.
  const std::vector<uint8_t> headerBytes = serializePatchHeader(header);
  headerPosition = patch.tell();
  if (!patch.write(headerBytes.data(), headerBytes.size())) return 1;

  int result = thalvex ? runThalvexEngine(*this) : runStandardEngine(*this, uint64_t(targetSize));

  messages.stage(kEncodeMsgStage, kStageClosing);
  messages.stage(kEncodeMsgStage, kStageDone);
  if (!(archiveGiven ? patch.flush() : patch.close())) result = 1;
  // An input that changed size while it was read (or was cut under its
  // mapping) was not read as it is: the archive would not rebuild it.
  if (source.size() != sourceSize || target.size() != targetSize || sourceMap.cut() || targetMap.cut()) result = 1;
  target.close();
  source.close();
  if (result == 0 && !archiveGiven && patchFile.place(patchPath, ExistingFile::Replace) != PlaceResult::Placed)
    result = 1;
  return result;
}

}  // namespace plenvok
