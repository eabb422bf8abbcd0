// The decoder's entry points: job locks, the two decoding jobs, the header
// query, and the text, version and build-width queries.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "common/patch_header.h"
#include "common/byte_stream.h"
#include "common/platform/binary_file.h"
#include "common/platform/file_mapping.h"
#include "common/platform/process_lock.h"
#include "common/platform/process_priority.h"
#include "common/text.h"
#include "common/transport_format.h"
#include "decode_messages.h"
#include "patch_applier.h"
#include "plenvok_decode.h"
#include "transport_restore.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace plenvok {
namespace {

// One lock per kind of entry, so that jobs of one kind never overlap, and
// one more around every header read. Created on first use.
struct JobLocks {
  ProcessLock headerQuery;
  ProcessLock decodeJob;
  ProcessLock installerJob;
  ProcessLock headerRead;
};

JobLocks& jobLocks() {
  static JobLocks locks;
  return locks;
}

int readHeaderLocked(ByteStream& archive, PatchHeader& header) {
  ProcessLockGuard guard(jobLocks().headerRead);
  return readPatchHeader(archive, header);
}

void defaultMessageBox(WindowHandle owner, const char16_t* text, const char16_t* caption) {
#ifdef _WIN32
  MessageBoxW(static_cast<HWND>(owner), reinterpret_cast<const wchar_t*>(text),
              reinterpret_cast<const wchar_t*>(caption), MB_OK | MB_ICONERROR);
#else
  (void)owner;
  std::fprintf(stderr, "%s: %s\n", toPath(caption).c_str(), toPath(text).c_str());
#endif
}

std::atomic<MessageBoxFunction> messageBox{nullptr};

void showMessageBox(WindowHandle owner, const char16_t* text, const char16_t* caption) {
  MessageBoxFunction show = messageBox.load();
  (show ? show : defaultMessageBox)(owner, text, caption);
}

// The file holding an archive, mapped when possible: the job's pools then
// view the command streams in place instead of copying them into windows.
// Otherwise (no mapping, such as a very large file in a 32-bit process) it
// is read through a buffer.
class ArchiveFile {
 public:
  bool open(const NativePath& path) {
    if (mapping_.open(path)) {
      memory_.emplace(mapping_.data(), size_t(mapping_.size()));
      return true;
    }
    file_.emplace();
    return file_->open(path, FileMode::Read);
  }
  // Through a handle the caller holds (and closes).
  bool attach(intptr_t handle) {
    if (mapping_.map(handle)) {
      memory_.emplace(mapping_.data(), size_t(mapping_.size()));
      return true;
    }
    file_.emplace();
    return file_->attach(handle);
  }
  ByteStream& stream() { return memory_ ? static_cast<ByteStream&>(*memory_) : *file_; }
  uint64_t size() { return memory_ ? mapping_.size() : uint64_t(std::max<int64_t>(file_->size(), 0)); }

 private:
  FileMapping mapping_;
  std::optional<MemoryStream> memory_;
  std::optional<BinaryFile> file_;
};

// A path field's text; empty (so that opening it fails) when unterminated.
NativePath fieldPath(const char16_t* field) {
  std::u16string text;
  if (!readField(field, kPathUnits, text)) text.clear();
  return toPath(text);
}

bool terminated(const char16_t* field) { return fieldLength(field, kPathUnits) < kPathUnits; }

// Whether the stream, at its position, holds a compressed patch rather than
// an archive; it is left where it was.
bool atCompressedPatch(ByteStream& file) {
  const int64_t at = file.tell();
  uint8_t magic[4] = {};
  const bool compressed = file.read(magic, 4) == 4 && startsWithTransportMagic(magic);
  file.seek(at);
  return compressed;
}

// Moves from a compressed patch's start to the archive header inside it.
// Returns kHeaderOk, or the header query's answer for a compressed patch
// that cannot be read: kHeaderNeedsNewerDecoder, or kHeaderNotAnArchive when
// it is damaged.
int enterCompressedPatch(ByteStream& file) {
  const int64_t at = file.tell();
  TransportHead head;
  switch (readTransportHead(file, head)) {
    case TransportHeadResult::Ok: return file.seek(at + int64_t(kTransportHeadSize)) ? kHeaderOk : kHeaderNotAnArchive;
    case TransportHeadResult::NewerVersion: return kHeaderNeedsNewerDecoder;
    default: return kHeaderNotAnArchive;
  }
}

// The job's results for a compressed patch that could not be restored.
int restoreFailure(RestoreResult result, const SourceInput& source, const PatchHeader& header) {
  switch (result) {
    case kRestoreCannotReadSource: return kDecodeCannotOpen;
    case kRestoreWrongSource:
      return source.size() != header.sourceSize ? kDecodeSourceSizeDiffers : kDecodeSourceChecksumDiffers;
    case kRestoreNoMemory:
    case kRestoreCannotWrite: return kDecodeNoMemoryToRestore;
    default: return kDecodeCompressedDamaged;
  }
}

// Moves to a seek distance that the file format keeps below 2 GiB.
bool seekToArchive(ByteStream& file, uint32_t offset) {
  const int32_t distance = static_cast<int32_t>(offset);
  return distance >= 0 && file.seek(distance);
}

}  // namespace

void setDecodeMessageBox(MessageBoxFunction show) { messageBox.store(show); }

}  // namespace plenvok

using namespace plenvok;

namespace plenvok {

int decodeFile(const DecodeJobParams& job, const TargetRules& rules, TargetOutcome* outcome) {
  if (outcome) *outcome = TargetOutcome{};
  setProcessPriority(job.priority);
  ProcessLockGuard guard(jobLocks().decodeJob);
  const NativePath patchPath = fieldPath(job.patchPath);
  ArchiveFile archiveFile;
  if (patchPath.empty() || !archiveFile.open(patchPath)) return kDecodeCannotOpen;
  ByteStream& archive = archiveFile.stream();
  const bool compressed = atCompressedPatch(archive);
  PatchHeader header{};
  int headerResult = compressed ? enterCompressedPatch(archive) : kHeaderOk;
  if (headerResult == kHeaderOk) headerResult = readHeaderLocked(archive, header);
  if (headerResult == kHeaderNeedsNewerDecoder)
    showMessageBox(job.ownerWindow, kNewerVersionText, kNewerVersionCaption);
  if (compressed && headerResult == kHeaderNotAnArchive) return kDecodeCompressedDamaged;
  if (headerResult != kHeaderOk) return headerResult;
  const PatchFiles files{fieldPath(job.sourcePath), fieldPath(job.targetPath), {patchPath}};
  const JobReport report = JobReport::library(job.progressCallback, job.userData, job.ownerWindow);
  if (!compressed) return applyPatch(archive, files, header, report, rules, outcome);

  // The archive is restored in memory, checked whole, and decoded from there.
  const std::unique_ptr<SourceInput> source = openSourceFile(files.source);
  if (!source) return kDecodeCannotOpen;
  ArchiveInMemory restored;
  archive.seek(0);
  const RestoreResult restoreResult = restoreArchive(archive, archiveFile.size(), *source, restored);
  if (restoreResult != kRestoreOk) return restoreFailure(restoreResult, *source, header);
  MemoryStream plain(restored.data(), restored.size());
  PatchHeader restoredHeader{};
  if (readHeaderLocked(plain, restoredHeader) != kHeaderOk) return kDecodeCompressedDamaged;
  return applyPatch(plain, files, restoredHeader, report, rules, outcome);
}

int decodeInstallerFile(const InstallerSettings& settings, intptr_t container, const TargetRules& rules,
                        TargetOutcome* outcome) {
  if (outcome) *outcome = TargetOutcome{};
  ProcessLockGuard guard(jobLocks().installerJob);
  if (settings.installerPath[0] == 0) return kDecodeCannotOpen;
  // A path that fills its whole field would be cut when copied: refuse it.
  if (!terminated(settings.installerPath) || !terminated(settings.sourcePath) || !terminated(settings.targetPath))
    return kDecodeCannotOpen;
  setProcessPriority(settings.priority);
  const NativePath containerPath = fieldPath(settings.installerPath);
  ArchiveFile containerFile;
  if (!(container != -1 ? containerFile.attach(container) : containerFile.open(containerPath))) return kDecodeNotAnArchive;
  ByteStream& stream = containerFile.stream();
  if (settings.archiveOffset == 0) return kDecodeCannotCreateTarget;
  if (!seekToArchive(stream, static_cast<uint32_t>(settings.archiveOffset))) return kDecodeNotAnArchive;
  PatchHeader header{};
  const int headerResult = readHeaderLocked(stream, header);
  if (headerResult == kHeaderNeedsNewerDecoder)
    showMessageBox(settings.ownerWindow, kInstallerNewerVersionText, kInstallerNewerVersionCaption);
  if (headerResult != kHeaderOk) return headerResult;
  const PatchFiles files{fieldPath(settings.sourcePath), fieldPath(settings.targetPath), {containerPath}};
  return applyPatch(stream, files, header,
                    JobReport::installer(settings.progressCallback, settings.userData, settings.ownerWindow), rules,
                    outcome);
}

}  // namespace plenvok

extern "C" int PLENVOK_STDCALL PlenvokDecodeMain(DecodeJobParams* job) {
  return job ? decodeFile(*job, TargetRules{}) : kDecodeCannotOpen;
}

extern "C" int PLENVOK_STDCALL PlenvokSfxDecodeMain(InstallerSettings* settings) {
  return settings ? decodeInstallerFile(*settings, -1, TargetRules{}) : kDecodeCannotOpen;
}

extern "C" int PLENVOK_STDCALL PlenvokDecodeReadHeader(const char16_t* path, uint32_t offset, PatchHeader* header) {
  ProcessLockGuard guard(jobLocks().headerQuery);
  if (!path || path[0] == 0) return kDecodeCannotOpen;
  if (!header) return kDecodeNotAnArchive;
  BinaryFile file;
  if (!file.open(toPath(path), FileMode::Read)) return kDecodeNotAnArchive;
  if (offset != 0 && !seekToArchive(file, offset)) return kDecodeNotAnArchive;
  if (atCompressedPatch(file))
    if (const int entered = enterCompressedPatch(file); entered != 0) return entered;
  return readHeaderLocked(file, *header);
}

extern "C" const char16_t* PLENVOK_STDCALL PlenvokDecodeGetStringFromId(int messageId) {
  return decodeMessageText(messageId);
}

extern "C" int PLENVOK_STDCALL PlenvokDecodeGetVersions(uint32_t* dllVersion, uint32_t* dllBuild,
                                                        uint32_t* libVersion, uint32_t* libBuild,
                                                        uint32_t* engineVersion, uint32_t* engineBuild,
                                                        uint32_t* appVersion, uint32_t* appBuild) {
  uint32_t* out[8] = {dllVersion, dllBuild, libVersion, libBuild, engineVersion, engineBuild, appVersion, appBuild};
  for (int row = 0; row < 4; ++row) {
    if (out[2 * row]) *out[2 * row] = kComponentVersions[row].version;
    if (out[2 * row + 1]) *out[2 * row + 1] = kComponentVersions[row].build;
  }
  return 0;
}

extern "C" int PLENVOK_STDCALL PlenvokDecodeIs32bitOr64bitRunning(void) { return sizeof(void*) == 4 ? 0x32 : 0x64; }
