// One encoding job: its state, the driver that runs it, and the two engines.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "block_index.h"
#include "common/patch_format.h"
#include "common/piece_checksum.h"
#include "common/platform/binary_file.h"
#include "common/platform/file_mapping.h"
#include "common/platform/file_replace.h"
#include "file_chunks.h"
#include "plenvok_encode.h"

namespace plenvok {

// Overall percentages of a job's messages, in the order first sent (the
// header update comes after finalizing, at a lower figure).
inline constexpr uint32_t kStageOpened = 5;
inline constexpr uint32_t kStageSourcePass = 16;
inline constexpr uint32_t kStageSourceDone = 21;
inline constexpr uint32_t kStageHeader = 32;
inline constexpr uint32_t kStageEngineStart = 37;
inline constexpr uint32_t kStageScanning = 48;  // the standard engine's progress
inline constexpr uint32_t kStageThalvexScanning = 49;
inline constexpr uint32_t kStageFinalizing = 69;
inline constexpr uint32_t kStageHeaderUpdate = 53;
inline constexpr uint32_t kStageClosing = 80;
inline constexpr uint32_t kStageDone = 100;

// Paces an engine's progress messages: one every kProgressInterval + 1 scan
// steps. Each engine keeps one counter per thread (jobs of a patch set run
// side by side), never reset between jobs, so a job's first message comes
// where the last job's count on that thread left off.
class ProgressPacer {
 public:
  static constexpr uint64_t kProgressInterval = 1000000;
  bool due() {
    if (++steps_ <= kProgressInterval) return false;
    steps_ = 0;
    return true;
  }

 private:
  uint64_t steps_ = 0;
};

// How a job with an empty path is told when the caller installed nothing
// (PlenvokEncodeSetNoticeHandler): a line on standard error unless changed.
void setDefaultNoticeHandler(EncodeNoticeHandler handler);

// Told when a job cannot open one of its files, with the target, patch and
// source paths in that order: the Windows library writes its diagnostic
// line; the portable core stays silent unless one is set.
using OpenFailureReporter = void (*)(const char16_t* target, const char16_t* patch, const char16_t* source);
void setOpenFailureReporter(OpenFailureReporter reporter);

// searchDepth for a level (above 10 counts as 4).
uint16_t searchDepthForLevel(uint8_t level);

// Sends the job's messages through the caller's callback, if any.
class Messenger {
 public:
  explicit Messenger(const EncodeJobParams& params) : params_(params) {}
  // Returns true when the caller asked to cancel.
  bool send(uint32_t id, uint32_t overall, double stagePercent = 0.0) const {
    if (!params_.callback) return false;
    return params_.callback(id, 0, stagePercent, overall, params_.userData) == kEncodeCancel;
  }
  // Driver stage messages, sent only when the caller asked for them.
  void stage(uint32_t id, uint32_t overall) const {
    if (params_.stageMessages) send(id, overall);
  }

 private:
  const EncodeJobParams& params_;
};

struct EncodeJob {
  // With `archive`, the archive goes into that file, which the caller opened
  // for reading and writing and keeps: run() leaves it flushed, not closed.
  // With `index`, the source's index is built in that one, whose memory
  // serves one job after another (its capacity must be the level's).
  explicit EncodeJob(const EncodeJobParams& p, BinaryFile* archive = nullptr, SourceBlockIndex* index = nullptr);

  // Allocates the indexes and the masking buffer; false when memory is short.
  bool setUp();
  // Takes the two files from here rather than from the record's path fields,
  // which hold 379 units at most (a job given its archive file).
  void useFiles(const std::filesystem::path& source, const std::filesystem::path& target);
  // Runs the job; returns its result (0 or 1).
  int run();
  // The source pass without a mapping of the source: its checksum; false
  // when the caller cancelled.
  bool sumSource(FileChunks& chunks, uint32_t& checksum);

  const EncodeJobParams& params;
  Messenger messages;
  bool thalvex;
  uint16_t searchDepth;
  uint16_t targetCapacity;
  SourceBlockIndex ownSourceIndex;
  SourceBlockIndex& sourceIndex;  // ownSourceIndex, or the caller's
  std::optional<TargetBlockIndex> targetIndex;
  PieceChecksum sourceSums, targetSums;  // the checksums of the files an index is built for
  std::unique_ptr<uint8_t[]> maskBuffer;  // one masked literal run
  std::filesystem::path sourcePath, targetPath, patchPath;
  // The archive is written beside its name (PATCH.part) and takes the name
  // only when the job succeeded (file_replace.h), unless it goes into a
  // file the caller gave.
  NewFile patchFile;
  BinaryFile target, ownPatch, source;
  BinaryFile& patch;  // ownPatch, or the caller's
  bool archiveGiven;
  bool filesGiven = false;
  // The source read in place, and the target too for the Thalvex engine
  // (the standard engine reads it through its handle). An engine whose
  // mapping could not be made fails; the source is then still read through
  // its handle for its checksum.
  FileMapping sourceMap, targetMap;
  int64_t headerPosition = 0;
  // The target's checksum is taken with the Thalvex engine's target index,
  // or by the standard engine as it scans the target.
  PatchHeader header{};
};

// The engines: write the literal bytes and command streams after the header,
// then the header again with the target's checksum and the command counts.
// Return 0 on success, 1 on failure or cancellation.
int runStandardEngine(EncodeJob& job, uint64_t targetSize);
int runThalvexEngine(EncodeJob& job);

}  // namespace plenvok
