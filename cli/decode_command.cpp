// plenvok decode: rebuilds a target file from a source file and a patch archive.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "commands.h"
#include "common/platform/file_identity.h"
#include "common/platform/file_replace.h"
#include "decoder/plenvok_decode.h"
#include "progress.h"
#include "record_fields.h"
#include "set_commands.h"

namespace plenvok::cli {
namespace {

namespace fs = std::filesystem;

// Written to stdout for --help and to stderr after a command-line error.
void printDecodeUsage(FILE* out) {
  std::fputs(
      "usage: plenvok decode [--force] [--priority 0-4] [--quiet] SOURCE PATCH TARGET\n"
      "\n"
      "Rebuilds TARGET from SOURCE (the old file) and PATCH, and keeps it only\n"
      "when its checksum matches the one in the archive. PATCH may be a compressed\n"
      "patch ('plenvok encode --compress'): its archive is restored first.\n"
      "\n"
      "  --force         replace TARGET if it exists\n"
      "  --priority N    process priority: 0 realtime, 1 high, 2 above normal,\n"
      "                  3 normal (default), 4 below normal\n"
      "  --quiet         no progress bar and no stage messages\n"
      "\n"
      "exit status: 0 the target was rebuilt and verified, 1 it was not, 2 bad command line\n",
      out);
}

// State shared with onProgress through the global `ui`, because the decoder's callback takes no
// user pointer; `ui` must be set before decodeFile runs.
struct DecodeUi {
  ProgressBar* bar = nullptr;
  bool quiet = false;
  // Starts at 0xFFFFFFFF, so the first message is treated as a new stage unless its id has that
  // value.
  uint32_t lastId = 0xFFFFFFFF;
};
DecodeUi ui;

int PLENVOK_STDCALL onProgress(uint32_t messageId, uint32_t, double stageValue, int32_t stagePercent, uint32_t,
                               WindowHandle) {
  if (ui.quiet) return 0;
  const std::string text = toUtf8(PlenvokDecodeGetStringFromId(int(messageId)));
  // Each stage's text once as a line (or above the bar); the bar moves on.
  if (messageId != ui.lastId && !ui.bar->drawing()) ui.bar->printLine(text);
  // Remembered so that later reports of the same stage only move the bar.
  ui.lastId = messageId;
  ui.bar->update(stageValue, unsigned(stagePercent), text);
  return 0;
}

// Decoder notices go to stderr as "caption: text"; the window handle is ignored.
void onNotice(WindowHandle, const char16_t* text, const char16_t* caption) {
  std::fprintf(stderr, "%s: %s\n", toUtf8(caption).c_str(), toUtf8(text).c_str());
}

// Eight uppercase hex digits, e.g. 0x1A2B gives "00001A2B", matching how checksums are shown.
std::string hex(uint32_t value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%08X", value);
  return buffer;
}

// What a person can do about a failed job.
std::string explain(int result, const fs::path& source, const fs::path& patch, const fs::path& target,
                    const PatchHeader& header, bool headerRead) {
  // The source name expected by the patch is known only when the header was read; otherwise the
  // message falls back to "its source file".
  const std::string expected = headerRead ? shownField(header.sourceFileName, kPathUnits) : std::string();
  const std::string expectedName = expected.empty() ? "its source file" : "'" + expected + "'";
  switch (result) {
    case kDecodeFailed:
      // With a readable header, kDecodeFailed means the rebuilt file failed verification; without
      // one, it is reported as a header with one failing check word.
      if (headerRead)
        return "the rebuilt file does not match the patch (damaged archive, or the disk is full); " +
               shownPath(target) + " was left as it was";
      return "the archive's header is damaged (one check word fails)";
    case kDecodeBothCheckWordsFail: return "the archive's header is damaged (both check words fail)";
    case kDecodeNeedsNewerDecoder: return "the archive needs a newer version of Plenvok";
    // If the header was read, the patch itself opened, so the file that could not be opened is
    // taken to be the source.
    case kDecodeCannotOpen: return "cannot open " + shownPath(headerRead ? source : patch);
    case kDecodeNotAnArchive: return shownPath(patch) + " is not a patch archive";
    case kDecodeCannotCreateTarget:
      return "cannot write " + shownPath(target) +
             " (it names an input of the job, its folder is missing or not writable, or the source file is empty)";
    case kDecodeSourceSizeDiffers:
    case kDecodeSourceChecksumDiffers:
      // Example: "the patch expects 'app.bin' of 1024 bytes with checksum 00001A2B".
      return shownPath(source) + " is not the version the patch was made from: the patch expects " + expectedName +
             " of " + std::to_string(header.sourceSize) + " bytes with checksum " + hex(header.sourceChecksum);
    case kDecodeNoCommands: return "the archive holds no commands (it was not finished)";
    case kDecodeCompressedDamaged:
    case kDecodeNoMemoryToRestore: return toUtf8(decodeResultText(result));
    default: return "decoding failed";
  }
}

// Copies the path with its terminator into a fixed field of kPathUnits units. A path of kPathUnits
// units or more leaves no room for the terminator, so it is refused and the field is left
// unchanged.
bool storePath(char16_t* field, const fs::path& path) {
  const std::u16string text = path.u16string();
  if (text.size() >= kPathUnits) return false;
  std::memcpy(field, text.c_str(), (text.size() + 1) * sizeof(char16_t));
  return true;
}

}  // namespace

int runDecode(int argc, char** argv) {
  // A folder is updated by a patch set.
  if (firstArgumentIsFolder(argc, argv, {"--priority"})) return runSetDecode(argc, argv);
  bool force = false, quiet = false;
  int priority = kNormalPriority;
  const char* positional[3];
  int count = 0;
  // argv holds only the arguments after "decode", so every entry is an option or a positional.
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      printDecodeUsage(stdout);
      printSetDecodeHelp(stdout);
      return kExitOk;
    } else if (arg == "--force" || arg == "-f") {
      force = true;
    } else if (arg == "--quiet" || arg == "-q") {
      quiet = true;
    } else if (arg == "--priority" && i + 1 < argc) {
      char* end = nullptr;
      const long value = std::strtol(argv[++i], &end, 10);
      // Trailing characters after the number, or a value outside 0–4, are a usage error.
      if (*end || value < 0 || value > 4) {
        std::fprintf(stderr, "plenvok decode: --priority takes 0 to 4\n");
        return kExitUsage;
      }
      priority = int(value);
    } else if (arg.size() > 1 && arg[0] == '-') {
      std::fprintf(stderr, "plenvok decode: unknown option '%s'\n\n", arg.c_str());
      printDecodeUsage(stderr);
      return kExitUsage;
    } else if (count < 3) {
      positional[count++] = argv[i];
    } else {
      // A fourth positional sets count to 4, so the count check below rejects it.
      count = 4;
    }
  }
  if (count != 3) {
    printDecodeUsage(stderr);
    return kExitUsage;
  }
  const fs::path source = pathOf(positional[0]), patch = pathOf(positional[1]), target = pathOf(positional[2]);
  // Refused outputs stop the job with status 1 before any file is read.
  if (const std::string refused = outputRefusal(target, force); !refused.empty()) {
    std::fprintf(stderr, "plenvok decode: %s\n", refused.c_str());
    return kExitFailed;
  }
  // Compared as files, not as names, so another spelling of an input is still caught.
  if (sameFile(target, source) || sameFile(target, patch)) {
    std::fprintf(stderr, "plenvok decode: %s is an input of the job; give another TARGET (code -3)\n",
                 shownPath(target).c_str());
    return kExitFailed;
  }

  // Zero-initialised so that fields not set here reach the library as zero.
  DecodeJobParams job{};
  job.recordTag = kDecodeRecordTag;
  job.priority = int16_t(priority);
  // All three paths must fit their fields, or the job is not started.
  if (!storePath(job.sourcePath, source) || !storePath(job.targetPath, target) || !storePath(job.patchPath, patch)) {
    std::fprintf(stderr, "plenvok decode: paths must be shorter than %zu characters\n", kPathUnits);
    return kExitUsage;
  }
  // Quiet, the job has nobody to report to (and nothing cancels it): without
  // a callback the library need not stop to settle anything before reports.
  job.progressCallback = quiet ? nullptr : &onProgress;

  // ui.bar must point at this bar before decodeFile, because onProgress dereferences it without a
  // check.
  ProgressBar bar(!quiet);
  ui.bar = &bar;
  ui.quiet = quiet;
  setDecodeMessageBox(&onNotice);
  std::error_code error;
  // On error, file_size returns uintmax_t(-1) and sets `error`; a file that cannot be sized gives
  // the same value before and after, so it does not count as changed.
  const auto sizeOf = [&](const fs::path& file) { return fs::file_size(file, error); };
  const uintmax_t sourceBefore = sizeOf(source), patchBefore = sizeOf(patch);
  // The library writes beside the target; the target changes only once the
  // rebuilt file is complete and verified.
  TargetRules rules;
  // Without --force, a TARGET that appears during the job is kept.
  rules.existing = force ? ExistingFile::Replace : ExistingFile::Keep;
  TargetOutcome outcome;
  const int result = decodeFile(job, rules, &outcome);
  // The bar is finished before any result line, so the two do not mix on the terminal.
  bar.finish();
  if (result == kDecodeOk) {
    if (!quiet) std::fprintf(stderr, "%s rebuilt and verified\n", shownPath(target).c_str());
    return kExitOk;
  }
  // The rebuilt file was verified but could not be placed; the reason comes from
  // `outcome.placement`.
  if (outcome.verified) {
    std::fprintf(stderr, "plenvok decode: the rebuilt file could not take the name %s (%s); nothing was changed\n",
                 shownPath(target).c_str(),
                 outcome.placement == PlaceResult::NameTaken ? "it exists now; use --force to replace it"
                 : outcome.placement == PlaceResult::NotRegular ? "it is not a regular file now"
                                                                : "is it in use?");
    return kExitFailed;
  }
  // An input that changed while it was read explains any failure.
  for (const auto& [file, before] : {std::pair{source, sourceBefore}, std::pair{patch, patchBefore}}) {
    const uintmax_t now = sizeOf(file);
    if (now != before) {
      std::fprintf(stderr, "plenvok decode: %s changed while it was read (%ju bytes, now %ju); nothing was changed\n",
                   shownPath(file).c_str(), before, now);
      return kExitFailed;
    }
  }
  // The header only matters to explain a failure: read it then, not before
  // every job.
  PatchHeader header{};
  // Read at offset 0 from the stored patch path; when this fails, `explain` does not rely on the
  // header fields.
  const bool headerRead = PlenvokDecodeReadHeader(job.patchPath, 0, &header) == kDecodeOk;
  std::fprintf(stderr, "plenvok decode: %s (code %d)\n",
               explain(result, source, patch, target, header, headerRead).c_str(), result);
  return kExitFailed;
}

}  // namespace plenvok::cli
