// plenvok encode: fills the encoder's job record and runs the job, showing its
// messages and a progress bar.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "commands.h"
#include "common/platform/file_identity.h"
#include "common/platform/file_replace.h"
#include "compressed_patch.h"
#include "common/platform/file_replace.h"
#include "compressed_patch.h"
#include "plenvok_encode.h"
#include "progress.h"
#include "record_fields.h"
#include "set_commands.h"

namespace plenvok::cli {
namespace {

// Written to stdout for --help; usage errors print only a short hint.
void printEncodeHelp(FILE* out) {
  std::fputs(
      "usage: plenvok encode [OPTIONS] SOURCE TARGET PATCH\n"
      "\n"
      "Writes PATCH, a patch archive that rebuilds TARGET from SOURCE.\n"
      "\n"
      "options:\n"
      "  --engine standard|thalvex  delta engine (default standard); thalvex also\n"
      "                             copies from earlier parts of the target\n"
      "  --level 0-10               search level (default 4); higher searches more\n"
      "                             candidates per position, 10 is a quick 256\n"
      "  --source-version TEXT      version text of SOURCE stored in the archive (max 31 characters)\n"
      "  --target-version TEXT      version text of TARGET stored in the archive (max 31 characters)\n"
      "  --priority 0-4             process priority: 0 realtime, 1 high, 2 above normal,\n"
      "                             3 normal (default), 4 below normal\n"
      "  --force                    replace PATCH if it exists\n"
      "  --compress                 write a compressed patch (PATCH.pvkz, say): the archive coded\n"
      "                             for transport, far smaller, which only SOURCE restores;\n"
      "                             decode, info and make-installer take it as they take an archive\n"
      "  --quiet                    no progress bar and no messages, only errors\n"
      "  --help                     this text\n"
      "\n"
      "PATCH takes its name only when the archive is complete: a job that fails\n"
      "leaves an existing PATCH as it was.\n"
      "\n"
      "exit status: 0 the archive was written, 1 the job failed or was cancelled,\n"
      "             2 bad command line\n",
      out);
}

// The job's UI state, passed to onMessage through params.userData.
struct Session {
  ProgressBar bar;
  bool quiet;
  std::set<std::string> shown;  // without a bar each text is printed once
};

// Error messages are printed even with --quiet. Other messages only move the bar, and each
// non-progress text is printed once as a line while no bar is being drawn. Progress ids never
// become lines.
int32_t PLENVOK_STDCALL onMessage(uint32_t id, uint32_t, double stagePercent, uint32_t overallPercent, void* user) {
  auto* session = static_cast<Session*>(user);
  const std::string text = toUtf8(PlenvokEncodeGetStringFromId(id));
  const bool isError = isEncodeErrorMessage(id);
  const bool isProgress = id == kEncodeMsgSourceProgress || id == kEncodeMsgStandardProgress ||
                          id == kEncodeMsgThalvexProgress;
  if (isError) {
    session->bar.printLine("plenvok: " + text);
  } else if (!session->quiet) {
    // insert(...).second is true only the first time a text is seen, which keeps a repeated stage
    // text from being printed twice.
    if (!session->bar.drawing() && !isProgress && session->shown.insert(text).second) session->bar.printLine(text);
    session->bar.update(stagePercent, overallPercent, text);
  }
  return 0;
}

}  // namespace

int runEncode(int argc, char** argv) {
  // Folders make a patch set.
  for (int i = 0; i < argc; ++i)
    if (!std::strcmp(argv[i], "--from")) return runSetEncode(argc, argv);
  if (firstArgumentIsFolder(argc, argv, {"--engine", "--level", "--source-version", "--target-version", "--priority",
                                         "--threads", "--from-version"}))
    return runSetEncode(argc, argv);
  // Defaults: this build's version numbers, level 4 and normal priority; the engine field stays 0
  // (standard) from zero-initialisation.
  EncodeJobParams params{};
  params.versionMajor = kVersionMajor;
  params.versionMinor = kVersionMinor;
  params.versionBuild = kVersionBuild;
  params.level = 4;
  params.priority = kNormalPriority;
  bool quiet = false, force = false, compress = false;
  const char* files[3] = {};
  int fileCount = 0;

  auto usageError = [](const std::string& what) {
    std::fprintf(stderr, "plenvok encode: %s\n(see 'plenvok encode --help')\n", what.c_str());
    return kExitUsage;
  };
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the next argument as the value and advances i past it; returns false when the option
    // is last.
    auto value = [&](const char*& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    const char* v = nullptr;
    int number = 0;
    if (arg == "--help" || arg == "-h") {
      printEncodeHelp(stdout);
      printSetEncodeHelp(stdout);
      return kExitOk;
    } else if (arg == "--quiet" || arg == "-q") {
      quiet = true;
    } else if (arg == "--force" || arg == "-f") {
      force = true;
    } else if (arg == "--compress") {
      compress = true;
    } else if (arg == "--engine") {
      if (!value(v)) return usageError("--engine needs a value");
      // The encoder's engine field: 0 is standard, 1 is thalvex.
      if (!std::strcmp(v, "standard")) params.engine = 0;
      else if (!std::strcmp(v, "thalvex")) params.engine = 1;
      else return usageError(std::string("unknown engine '") + v + "' (standard or thalvex)");
    } else if (arg == "--level") {
      if (!value(v) || !parseNumber(v, 0, 10, number)) return usageError("--level needs a number from 0 to 10");
      params.level = uint8_t(number);
    } else if (arg == "--priority") {
      if (!value(v) || !parseNumber(v, 0, 4, number)) return usageError("--priority needs a number from 0 to 4");
      params.priority = uint16_t(number);
    } else if (arg == "--source-version" || arg == "--target-version") {
      if (!value(v)) return usageError(arg + " needs a value");
      char16_t* field = arg == "--source-version" ? params.sourceVersion : params.targetVersion;
      // putText fails when the text does not fit kVersionTextUnits; the message gives that limit
      // as 31 characters.
      if (!putText(field, kVersionTextUnits, v)) return usageError(arg + " is longer than 31 characters");
    } else if (arg.size() > 1 && arg[0] == '-') {
      return usageError("unknown option '" + arg + "'");
    } else {
      // A fourth file name is refused as soon as it is met.
      if (fileCount == 3) return usageError("too many file names");
      files[fileCount++] = argv[i];
    }
  }
  if (fileCount != 3) return usageError("needs SOURCE, TARGET and PATCH");
  // Paths are stored in the record's fixed fields; one that does not fit ends the command as a
  // usage error.
  if (!putPath(params.sourcePath, files[0]) || !putPath(params.targetPath, files[1]) ||
      !putPath(params.patchPath, files[2]))
    return usageError("a path is longer than 379 characters");

  const std::filesystem::path patchFile = pathOf(files[2]);
  bool existing = false;
  // `existing` records whether PATCH already exists, so the failure message can say it was kept.
  if (const std::string refused = outputRefusal(patchFile, force, &existing); !refused.empty()) {
    std::fprintf(stderr, "plenvok encode: %s\n", refused.c_str());
    return kExitFailed;
  }
  // The encoder refuses a PATCH that is one of its inputs; a compressed patch
  // is written by this tool.
  if (compress && (sameFile(patchFile, pathOf(files[0])) || sameFile(patchFile, pathOf(files[1])))) {
    std::fprintf(stderr, "plenvok encode: %s is an input of this job; give another PATCH\n",
                 shownPath(patchFile).c_str());
    return kExitFailed;
  }

  // The session must outlive PlenvokEncodeMain, since the encoder calls onMessage with its
  // address.
  Session session{ProgressBar(!quiet), quiet, {}};
  params.callback = onMessage;
  params.userData = &session;
  params.stageMessages = 1;
  // Encoder notices are printed to stderr; their caption is not used.
  PlenvokEncodeSetNoticeHandler([](const char16_t* text, const char16_t*) {
    std::fprintf(stderr, "plenvok encode: %s\n", toUtf8(text).c_str());
  });
  // A compressed patch is made from the archive, written beside PATCH first
  // (under a free name) and gone at the end.
  std::filesystem::path archiveFile;
  // Tries up to kMaxNameTries numbered ".archive" names beside PATCH and takes the first that is
  // free; if none is free, nothing is encoded.
  if (compress) {
    const NameFor names = numberedNames(patchFile, ".archive");
    for (unsigned i = 0; i < kMaxNameTries && archiveFile.empty(); ++i)
      if (nameState(names(i)) == NameState::Free) archiveFile = names(i);
    const std::u8string archiveText = archiveFile.u8string();
    // The encoder is pointed at the scratch archive instead of PATCH; the u8string bytes are
    // copied unchanged into a std::string for putPath.
    if (archiveFile.empty() || !putPath(params.patchPath, std::string(archiveText.begin(), archiveText.end()))) {
      std::fprintf(stderr, "plenvok encode: cannot create a file beside %s (is its folder writable?)\n",
                   shownPath(patchFile).c_str());
      return kExitFailed;
    }
  }
  int32_t result = PlenvokEncodeMain(&params);
  if (compress) {
    std::string problem;
    // Compression runs only when the encoder succeeded; otherwise `problem` stays empty and the
    // encoder's own result is reported.
    if (result == kEncodeOk)
      problem = writeCompressedPatch(archiveFile, pathOf(files[0]), patchFile,
                                     force ? ExistingFile::Replace : ExistingFile::Keep, session.bar);
    std::error_code ignored;
    // The scratch archive is removed in every case; an error, such as the file never having been
    // created, is ignored.
    std::filesystem::remove(archiveFile, ignored);
    if (!problem.empty()) {
      session.bar.finish();
      std::fprintf(stderr, "plenvok encode: %s\n", problem.c_str());
      // Turning a compression problem into kEncodeFailed routes it through the common failure
      // message and exit status below.
      result = kEncodeFailed;
    }
  }
  session.bar.finish();
  if (result != kEncodeOk) {
    // Reached for encoder failures and compression problems alike; an existing PATCH is reported
    // as kept.
    std::fprintf(stderr, "plenvok encode: no archive was written%s (result %d)\n",
                 existing ? "; the existing PATCH was left as it was" : "", int(result));
    return kExitFailed;
  }
  if (!quiet) {
    std::error_code ignored;
    // files[2] is PATCH, which at this point is the compressed patch when --compress was given.
    const auto size = [&](const char* p) { return (unsigned long long)std::filesystem::file_size(pathOf(p), ignored); };
    std::fprintf(stderr, "plenvok encode: %s (%llu bytes) -> %s (%llu bytes), patch %s: %llu bytes\n",
                 shownPath(pathOf(files[0])).c_str(), size(files[0]), shownPath(pathOf(files[1])).c_str(),
                 size(files[1]), shownPath(patchFile).c_str(), size(files[2]));
  }
  return kExitOk;
}

}  // namespace plenvok::cli
