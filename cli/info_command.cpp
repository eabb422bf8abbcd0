// plenvok info: what a patch archive's header says, and which version of the
// file each given FILE is.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "commands.h"
#include "common/installer_file.h"
#include "compressed_patch.h"
#include "installer_facts.h"
#include "common/text.h"
#include "decoder/plenvok_decode.h"
#include "progress.h"
#include "record_fields.h"
#include "set_commands.h"

namespace plenvok::cli {
namespace {

namespace fs = std::filesystem;

// Written to stdout for --help and to stderr after a usage error.
void printInfoUsage(FILE* out) {
  std::fputs(
      "usage: plenvok info [--offset N] [--json] PATCH [FILE...]\n"
      "\n"
      "Shows the header of PATCH (or of the archive at byte offset N inside a\n"
      "larger file) and whether it is intact. PATCH may be an installer made by\n"
      "'plenvok make-installer': then it also shows how the installer carries the\n"
      "patch (as it is, or compressed, with both sizes) and checks the installer\n"
      "as the installer program does. PATCH may also be a compressed patch\n"
      "('plenvok encode --compress'): then it also shows both sizes. For each\n"
      "FILE it tells whether it is the old version (the patch applies), already\n"
      "the new version, or neither.\n"
      "\n"
      "exit status: 0 the header is intact, 1 it is not (or a FILE is unreadable), 2 bad command line\n",
      out);
}

// Eight uppercase hex digits for checksums, e.g. 0xFF gives "000000FF".
std::string hex(uint32_t value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%08X", value);
  return buffer;
}

// A JSON string of UTF-16 text: quotes, backslashes, every control
// character (C0, DEL, C1) and every lone surrogate as JSON escapes, so that
// the output is valid UTF-8 and keeps every unit of the text.
std::string jsonString(std::u16string_view text) {
  std::u16string escaped;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    // High surrogates lie in 0xD800–0xDBFF and low ones in 0xDC00–0xDFFF.
    const bool high = c >= 0xD800 && c < 0xDC00, low = c >= 0xDC00 && c < 0xE000;
    // A high unit needs a low unit after it, and a low unit needs a high unit before it; anything
    // else is a lone surrogate.
    const bool paired = (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) ||
                        (low && i > 0 && text[i - 1] >= 0xD800 && text[i - 1] < 0xDC00);
    if (c == u'"' || c == u'\\') {
      escaped += u'\\';
      escaped += c;
    } else if (c < 0x20 || (c >= 0x7F && c < 0xA0) || ((high || low) && !paired)) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04x", unsigned(c));
      escaped.append(buffer, buffer + 6);
    } else {
      escaped += c;
    }
  }
  std::string quoted = "\"";
  quoted += toUtf8(escaped.c_str());
  quoted += '"';
  return quoted;
}
// Widens each char to one UTF-16 unit, which keeps ASCII text such as verdicts and version numbers
// unchanged.
std::string jsonString(const std::string& ascii) { return jsonString(std::u16string(ascii.begin(), ascii.end())); }
// A fixed header field is read only up to its terminator or its capacity, whichever comes first.
std::string jsonField(const char16_t* field, size_t capacity) {
  return jsonString(std::u16string_view(field, fieldLength(field, capacity)));
}

// Header verdicts; any result not listed, such as a file that cannot be opened, shows as
// "unreadable".
const char* headerVerdict(int result) {
  switch (result) {
    case kDecodeOk: return "intact";
    case kDecodeOneCheckWordFails: return "damaged: one of the two check words fails";
    case kDecodeBothCheckWordsFail: return "damaged: both check words fail";
    case kDecodeNeedsNewerDecoder: return "made by a newer version of Plenvok";
    case kDecodeNotAnArchive: return "not a patch archive";
    default: return "unreadable";
  }
}

// Short names used in JSON; versionVerdict below gives the sentences used in text output.
const char* versionName(FileVersion v) {
  switch (v) {
    case FileVersion::Source: return "old";
    case FileVersion::Target: return "new";
    case FileVersion::Neither: return "neither";
    default: return "unreadable";
  }
}

const char* versionVerdict(FileVersion v) {
  switch (v) {
    case FileVersion::Source: return "the old version: the patch applies";
    case FileVersion::Target: return "already the new version";
    case FileVersion::Neither: return "neither version: the patch does not apply";
    default: return "cannot be read";
  }
}

// "unknown" when no payload was found and the image check failed; otherwise a stored payload is
// "archive" and a compressed one is "transport" or "lzma".
const char* payloadName(const InstallerFacts& facts) {
  if (facts.image.payloadSize == 0 && facts.status != ImageStatus::Ok) return "unknown";
  if (!facts.image.compressed) return "archive";
  return facts.image.settings.payloadKind == kPayloadTransport ? "transport" : "lzma";
}

std::string installerVerdict(const InstallerFacts& facts) {
  return facts.status == ImageStatus::Ok ? "intact"
                                                    : toUtf8(imageStatusText(facts.status));
}

// Begins with a comma so it continues the JSON object after its "header" field.
void printInstallerJson(const InstallerFacts& facts) {
  const auto& image = facts.image;
  std::printf(",\n  \"installer\": {\"width\": %u, \"programSize\": %llu, \"payload\": \"%s\", "
              "\"storedSize\": %llu, \"archiveSize\": %llu, \"check\": %s}",
              unsigned(facts.width), (unsigned long long)image.stubSize, payloadName(facts),
              (unsigned long long)image.payloadSize, (unsigned long long)image.archiveSize,
              jsonString(installerVerdict(facts)).c_str());
}

void printInstallerText(const InstallerFacts& facts) {
  const auto& image = facts.image;
  std::printf("installer        %u-bit installer program of %llu bytes\n", unsigned(facts.width),
              (unsigned long long)image.stubSize);
  // The percentage is stored size over unpacked size, e.g. 300 stored of 1200 gives 25.0%; an
  // archive size of 0 shows 0.0% instead of dividing by zero.
  if (image.payloadSize == 0)
    std::printf("patch            not found\n");
  else if (image.compressed)
    std::printf("patch            %s: %llu bytes stored, %llu bytes unpacked (%.1f%%)\n",
                image.settings.payloadKind == kPayloadTransport ? "compressed, restored with the old file"
                                                                : "LZMA-compressed",
                (unsigned long long)image.payloadSize, (unsigned long long)image.archiveSize,
                image.archiveSize ? 100.0 * double(image.payloadSize) / double(image.archiveSize) : 0.0);
  else
    std::printf("patch            stored as it is: %llu bytes\n", (unsigned long long)image.archiveSize);
  std::printf("installer check  %s\n", installerVerdict(facts).c_str());
}

}  // namespace

int runInfo(int argc, char** argv) {
  // A patch set given first is handed to the set command.
  if (firstArgumentIsSet(argc, argv, {"--offset"})) return runSetInfo(argc, argv);
  bool json = false, offsetGiven = false;
  uint32_t offset = 0;
  std::vector<std::string> positional;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      printInfoUsage(stdout);
      printSetInfoHelp(stdout);
      return kExitOk;
    } else if (arg == "--json") {
      json = true;
    } else if (arg == "--offset" && i + 1 < argc) {
      char* end = nullptr;
      // Base 0 also accepts 0x-prefixed hex and 0-prefixed octal; values above 0x7FFFFFFF are
      // refused.
      const unsigned long long value = std::strtoull(argv[++i], &end, 0);
      if (*end || value > 0x7FFFFFFFull) {
        std::fprintf(stderr, "plenvok info: --offset takes a byte offset below 2 GiB\n");
        return kExitUsage;
      }
      offset = uint32_t(value);
      offsetGiven = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      std::fprintf(stderr, "plenvok info: unknown option '%s'\n\n", arg.c_str());
      printInfoUsage(stderr);
      return kExitUsage;
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.empty()) {
    printInfoUsage(stderr);
    return kExitUsage;
  }
  const fs::path patch = pathOf(positional[0]);
  // Only a regular file is examined; a missing file or a folder exits with status 1.
  if (!fs::is_regular_file(patch)) {
    std::fprintf(stderr, "plenvok info: cannot open %s\n", shownPath(patch).c_str());
    return kExitFailed;
  }
  PatchHeader header{};
  const std::u16string patchText = patch.u16string();
  // An installer is read as the installer program reads itself, which also
  // finds a compressed archive's header.
  const auto facts = offsetGiven ? std::nullopt : readInstallerFacts(patch);
  if (facts) header = facts->header;
  const int result =
      facts ? facts->headerResult : PlenvokDecodeReadHeader(patchText.c_str(), offset, &header);
  // A file that is not an installer counts as intact here, so only the header and FILE checks
  // decide.
  const bool installerIntact = !facts || facts->status == ImageStatus::Ok;
  CompressedPatchFacts compressedFacts;
  // Tested on `offset` rather than `offsetGiven`, so "--offset 0" still allows the
  // compressed-patch check.
  const bool compressed = !facts && !offset && readCompressedPatchFacts(patch, compressedFacts);
  // The fields were read (intact, or failing check words).
  const bool known =
      result == kDecodeOk || result == kDecodeOneCheckWordFails || result == kDecodeBothCheckWordsFail;

  struct FileLine {
    std::string path;
    FileVersionCheck check;
  };
  std::vector<FileLine> files;
  bool unreadable = false;
  // FILE arguments are checked only when the header's sizes and checksums are known; otherwise
  // they are ignored.
  if (known) {
    for (size_t i = 1; i < positional.size(); ++i) {
      const std::u16string text = pathOf(positional[i]).u16string();
      files.push_back({positional[i], checkFileVersion(text.c_str(), header)});
      unreadable |= files.back().check.version == FileVersion::Unreadable;
    }
  }

  // e.g. "1.2.30" from the header's three version numbers.
  const std::string version = std::to_string(header.versionMajor) + "." + std::to_string(header.versionMinor) + "." +
                              std::to_string(header.versionBuild);
  const char* engine = header.engine ? "Thalvex (copies from the source and from the target itself)"
                                     : "standard (copies from the source)";
  // The JSON object is written in pieces, each optional field starting with ",\n", and is closed
  // after the last one.
  if (json) {
    std::printf("{\n  \"archive\": %s,\n  \"offset\": %u,\n  \"result\": %d,\n  \"header\": %s",
                jsonString(patch.u16string()).c_str(), offset, result, jsonString(headerVerdict(result)).c_str());
    if (facts) printInstallerJson(*facts);
    if (compressed)
      std::printf(",\n  \"compressed\": {\"storedSize\": %llu, \"archiveSize\": %u, \"archiveChecksum\": \"%s\"}",
                  (unsigned long long)compressedFacts.size, compressedFacts.archiveSize,
                  hex(compressedFacts.archiveChecksum).c_str());
    // The version is shown for an archive that needs a newer decoder as well as for one whose
    // fields were read.
    if (known || result == kDecodeNeedsNewerDecoder)
      std::printf(",\n  \"version\": %s", jsonString(version).c_str());
    if (known) {
      std::printf(
          ",\n  \"engine\": %s,\n  \"sourceFileName\": %s,\n  \"sourceVersion\": %s,\n  \"targetVersion\": %s,\n"
          "  \"sourceSize\": %u,\n  \"targetSize\": %u,\n  \"sourceChecksum\": \"%s\",\n  \"targetChecksum\": \"%s\"",
          jsonString(header.engine ? "thalvex" : "standard").c_str(),
          jsonField(header.sourceFileName, kPathUnits).c_str(),
          jsonField(header.sourceVersion, kVersionTextUnits).c_str(),
          jsonField(header.targetVersion, kVersionTextUnits).c_str(),
          header.sourceSize, header.targetSize, hex(header.sourceChecksum).c_str(), hex(header.targetChecksum).c_str());
      std::printf(",\n  \"files\": [");
      for (size_t i = 0; i < files.size(); ++i) {
        const auto& f = files[i];
        std::printf("%s\n    {\"path\": %s, \"version\": \"%s\", \"size\": %llu, \"checksum\": \"%s\"}", i ? "," : "",
                    jsonString(pathOf(f.path).u16string()).c_str(), versionName(f.check.version),
                    (unsigned long long)f.check.size,
                    hex(f.check.checksum).c_str());
      }
      // An empty list prints as "[]"; a non-empty one closes on its own indented line.
      std::printf("%s]", files.empty() ? "" : "\n  ");
    }
    std::printf("\n}\n");
  } else {
    // Control characters in the path are escaped before printing, so a file name cannot alter the
    // terminal output.
    std::printf("archive          %s", toUtf8(escapeControls(patch.u16string()).c_str()).c_str());
    if (offset) std::printf(" (at offset %u)", offset);
    std::printf("\n");
    if (facts) printInstallerText(*facts);
    // The percentage is the compressed size over the restored archive's size, guarded against an
    // archive size of 0.
    if (compressed)
      std::printf("compressed       %llu bytes; restores, with the old file, an archive of %u bytes (%.1f%%)\n",
                  (unsigned long long)compressedFacts.size, compressedFacts.archiveSize,
                  compressedFacts.archiveSize
                      ? 100.0 * double(compressedFacts.size) / double(compressedFacts.archiveSize)
                      : 0.0);
    std::printf("header           %s\n", headerVerdict(result));
    if (known || result == kDecodeNeedsNewerDecoder) std::printf("made by version  %s\n", version.c_str());
    if (known) {
      std::printf("engine           %s\n", engine);
      std::printf("old file         %s, %u bytes, checksum %s", shownField(header.sourceFileName, kPathUnits).c_str(),
                  header.sourceSize, hex(header.sourceChecksum).c_str());
      // An empty version field, whose first unit is 0, is left out of the line.
      if (header.sourceVersion[0])
        std::printf(", version %s", shownField(header.sourceVersion, kVersionTextUnits).c_str());
      std::printf("\nnew file         %u bytes, checksum %s", header.targetSize, hex(header.targetChecksum).c_str());
      if (header.targetVersion[0])
        std::printf(", version %s", shownField(header.targetVersion, kVersionTextUnits).c_str());
      std::printf("\n");
      for (const auto& f : files)
        std::printf("%s: %s\n", toUtf8(escapeControls(pathOf(f.path).u16string()).c_str()).c_str(),
                    versionVerdict(f.check.version));
    }
  }
  // Status 0 needs an intact header, an intact installer (when PATCH is one) and every FILE
  // readable.
  return result == kDecodeOk && installerIntact && !unreadable ? kExitOk : kExitFailed;
}

}  // namespace plenvok::cli
