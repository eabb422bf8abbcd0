// plenvok encode / decode / info for patch sets: a whole folder's versions
// in one file (see encoder/plenvok_encode_set.h, decoder/plenvok_decode_set.h).
#include "set_commands.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "commands.h"
#include "common/patch_set_format.h"
#include "common/patch_set_paths.h"
#include "common/plenvok_shared.h"
#include "common/platform/binary_file.h"
#include "common/platform/folder.h"
#include "common/platform/process_priority.h"
#include "common/text.h"
#include "decoder/plenvok_decode_set.h"
#include "encoder/plenvok_encode_set.h"
#include "progress.h"
#include "record_fields.h"

namespace plenvok::cli {
namespace {

namespace fs = std::filesystem;

// Always eight uppercase digits, zero-padded: 0xABC gives "00000ABC".
std::string hex(uint32_t value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%08X", value);
  return buffer;
}

// UTF-8 text as a JSON string: quotes, backslashes and control characters escaped.
std::string json(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u == 0x7F) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04x", unsigned(u));
      out += buffer;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Text from a set or a folder, for the terminal: control characters escaped.
std::string shown(const std::string& text) {
  // The text goes through UTF-16 because escapeControls works on UTF-16 units; the result comes
  // back as UTF-8.
  std::u16string units;
  patch_set::toUtf16(text, units);
  return toUtf8(escapeControls(units).c_str());
}

std::string label(const std::vector<std::string>& labels, uint32_t v, uint32_t newVersion) {
  // Version indexes are zero-based, and old versions are shown from 1. With labels {"1.0", "2.0"}
  // and newVersion 1, v 0 gives `old version 1 "1.0"` and v 1 gives `new version "2.0"`.
  const std::string name = v == newVersion ? "new version" : "old version " + std::to_string(v + 1);
  // A missing or empty label leaves the bare name, so a set without labels, or a failed
  // description, still gives readable text.
  return labels.size() > v && !labels[v].empty() ? name + " \"" + shown(labels[v]) + "\"" : name;
}

std::string describe(const SetEntry& e) {
  switch (e.kind) {
    case SetEntry::Kind::Absent: return "nothing";
    case SetEntry::Kind::Folder: return "a folder";
    case SetEntry::Kind::Link: return "a link or junction";
    case SetEntry::Kind::Other: return "something that is neither file nor folder";
    case SetEntry::Kind::Unreadable: return "something that cannot be read";
    case SetEntry::Kind::File: break;
  }
  // Only File reaches this point; every other kind returned inside the switch.
  std::string text = "a file of " + std::to_string(e.size) + " bytes";
  if (e.checksumKnown) text += " (checksum " + hex(e.checksum) + ")";
  return text;
}

// These are the names used in JSON output. "unknown" covers a value outside the listed kinds.
const char* kindName(SetEntry::Kind kind) {
  switch (kind) {
    case SetEntry::Kind::Absent: return "absent";
    case SetEntry::Kind::File: return "file";
    case SetEntry::Kind::Folder: return "folder";
    case SetEntry::Kind::Link: return "link";
    case SetEntry::Kind::Other: return "other";
    case SetEntry::Kind::Unreadable: return "unreadable";
  }
  return "unknown";
}

// Size and checksum are written only for files, and the checksum only when it is known, so other
// kinds are just {"kind": ...}.
std::string jsonEntry(const SetEntry& e) {
  std::string out = "{\"kind\": \"" + std::string(kindName(e.kind)) + "\"";
  if (e.kind == SetEntry::Kind::File) {
    out += ", \"size\": " + std::to_string(e.size);
    if (e.checksumKnown) out += ", \"checksum\": \"" + hex(e.checksum) + "\"";
  }
  return out + "}";
}

const char* changeName(FolderLook::Change change) {
  switch (change) {
    case FolderLook::Change::Build: return "build";
    case FolderLook::Change::Remove: return "remove";
    case FolderLook::Change::CreateFolder: return "create-folder";
    case FolderLook::Change::RemoveFolder: return "remove-folder";
    case FolderLook::Change::NoMatch: return "no-match";
    case FolderLook::Change::Link: return "link";
    case FolderLook::Change::Unreadable: return "unreadable";
    case FolderLook::Change::InTheWay: return "in-the-way";
    case FolderLook::Change::NoSource: return "no-source";
    case FolderLook::Change::InUse: return "in-use";
  }
  return "unknown";
}

// One line per item of a look: what changes, or what is in the way.
void printItems(FILE* out, const FolderLook& look, const std::vector<std::string>& labels, uint32_t newVersion) {
  for (const FolderLook::Item& item : look.items) {
    const std::string path = shown(item.path);
    switch (item.change) {
      case FolderLook::Change::Build:
        // A Build over an existing file counts as changed, otherwise as added. Both words are
        // padded to eight characters, so the paths line up with the "removed  " lines.
        std::fprintf(out, "  %s %s\n", item.found.kind == SetEntry::Kind::File ? "changed " : "added   ", path.c_str());
        break;
      case FolderLook::Change::Remove: std::fprintf(out, "  removed  %s\n", path.c_str()); break;
      case FolderLook::Change::CreateFolder: std::fprintf(out, "  added    %s/\n", path.c_str()); break;
      case FolderLook::Change::RemoveFolder: std::fprintf(out, "  removed  %s/\n", path.c_str()); break;
      case FolderLook::Change::NoMatch: {
        std::fprintf(out, "  %s: found %s; the set knows", path.c_str(), describe(item.found).c_str());
        // Each expected entry pairs a version index with what that version has at this path. The
        // entries are joined with semicolons after "the set knows".
        for (size_t k = 0; k < item.expected.size(); ++k)
          std::fprintf(out, "%s %s: %s", k ? ";" : "", label(labels, item.expected[k].first, newVersion).c_str(),
                       describe(item.expected[k].second).c_str());
        std::fprintf(out, "\n");
        break;
      }
      case FolderLook::Change::Link:
        std::fprintf(out, "  %s: a link or junction, which an update never follows\n", path.c_str());
        break;
      case FolderLook::Change::Unreadable: std::fprintf(out, "  %s: cannot be read\n", path.c_str()); break;
      case FolderLook::Change::InTheWay:
        std::fprintf(out, "  %s: %s\n", path.c_str(),
                     item.found.kind == SetEntry::Kind::Folder
                         ? "a folder that must give way to a file, but holds files the set does not name"
                         : "a file the set does not name, in a folder that must give way to a file");
        break;
      case FolderLook::Change::NoSource:
        std::fprintf(out, "  %s: none of the files the set would make it from is there\n", path.c_str());
        break;
      case FolderLook::Change::InUse:
        std::fprintf(out, "  %s: in use by another program\n", path.c_str());
        break;
    }
  }
}

// A comma goes before every item but the first. The closing bracket goes on its own line only when
// there are items, so an empty look prints "[]".
void printJsonItems(const FolderLook& look) {
  std::printf("  \"items\": [");
  for (size_t i = 0; i < look.items.size(); ++i) {
    const FolderLook::Item& item = look.items[i];
    std::printf("%s\n    {\"path\": %s, \"change\": \"%s\", \"found\": %s", i ? "," : "", json(item.path).c_str(),
                changeName(item.change), jsonEntry(item.found).c_str());
    if (!item.expected.empty()) {
      std::printf(", \"expected\": [");
      for (size_t k = 0; k < item.expected.size(); ++k)
        std::printf("%s{\"version\": %u, \"entry\": %s}", k ? ", " : "", item.expected[k].first + 1,
                    jsonEntry(item.expected[k].second).c_str());
      std::printf("]");
    }
    std::printf("}");
  }
  std::printf("%s]", look.items.empty() ? "" : "\n  ");
}

// Returns null when there was no recovery, and callers print nothing then.
const char* recoveryText(FolderLook::Recovery recovery) {
  switch (recovery) {
    case FolderLook::Recovery::Finished: return "an update of the folder that was cut off has been completed";
    case FolderLook::Recovery::Undone: return "an update of the folder that was cut off has been undone";
    default: return nullptr;
  }
}

const char* recoveryName(FolderLook::Recovery recovery) {
  switch (recovery) {
    case FolderLook::Recovery::Finished: return "completed";
    case FolderLook::Recovery::Undone: return "undone";
    default: return "none";
  }
}

struct Counts {
  size_t changed = 0, added = 0, removed = 0;
};
// Only Build and Remove items are counted; folder creation and removal are not. A Build over a
// file counts as changed, and any other Build counts as added.
Counts countChanges(const FolderLook& look) {
  Counts c;
  for (const FolderLook::Item& item : look.items) {
    if (item.change == FolderLook::Change::Build) ++(item.found.kind == SetEntry::Kind::File ? c.changed : c.added);
    if (item.change == FolderLook::Change::Remove) ++c.removed;
  }
  return c;
}

std::string versionsText(const FolderLook& look, const std::vector<std::string>& labels, uint32_t newVersion) {
  // An empty version list is described as a mix. Otherwise the matching versions are joined with "
  // or ", for example "old version 1 or old version 2".
  if (look.versions.empty()) return "a mix of versions (each file at one the set knows)";
  std::string text;
  for (size_t i = 0; i < look.versions.size(); ++i)
    text += (i ? " or " : "") + label(labels, look.versions[i], newVersion);
  return text;
}

NativePath nativeOf(const std::string& argument) { return NativePath(pathOf(argument)); }

// Returns the first argument that is not an option, skipping the value after each option listed in
// valueOptions. A lone "-" counts as a file argument, and an empty string means there is none.
std::string firstFileArgument(int argc, char** argv, std::initializer_list<const char*> valueOptions) {
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.size() > 1 && arg[0] == '-') {
      for (const char* option : valueOptions)
        if (arg == option) ++i;
      continue;
    }
    return arg;
  }
  return {};
}

// The labels of a set, for messages about a folder.
std::vector<std::string> setLabels(const NativePath& set, uint32_t& newVersion) {
  SetSummary summary;
  std::string problem;
  std::vector<std::string> labels;
  // If the set cannot be described, no labels are collected and messages fall back to bare version
  // names.
  if (describePatchSet(set, summary, problem) == SetResult::Ok)
    for (const auto& v : summary.versions) labels.push_back(v.label);
  // The new version is the last entry: three versions give index 2.
  newVersion = labels.empty() ? 0 : uint32_t(labels.size() - 1);
  return labels;
}

}  // namespace

void printSetEncodeHelp(FILE* out) {
  std::fputs(
      "\n"
      "patch sets: plenvok encode [OPTIONS] [--from OLD]... OLD NEW SET\n"
      "\n"
      "With folders, writes SET, a patch set that updates a copy of the folder OLD\n"
      "(and of each folder given with --from) to the folder NEW, all or nothing.\n"
      "For every file the set holds a patch, a stored file, a copy of a moved file\n"
      "or a removal per old version; files whose content is the same are stored once.\n"
      "\n"
      "options:\n"
      "  --from OLD               another old version the set also updates (repeatable)\n"
      "  --from-version TEXT      version label of the --from folder just before it\n"
      "  --source-version TEXT    version label of OLD\n"
      "  --target-version TEXT    version label of NEW\n"
      "  --engine standard|thalvex  delta engine of the file patches (default standard)\n"
      "  --level 0-10             search level of the file patches (default 4)\n"
      "  --threads N              files encoded at once (default: one per processor)\n"
      "  --store                  do not LZMA-compress the set\n"
      "  --best                   compress harder: a few percent smaller, about three\n"
      "                           times the compression time\n"
      "  --priority 0-4           process priority: 0 realtime, 1 high, 2 above normal,\n"
      "                           3 normal (default), 4 below normal\n"
      "  --force                  replace SET if it exists\n"
      "  --quiet                  no progress bar and no summary, only errors\n"
      "  --help                   this text\n"
      "\n"
      "Links and junctions are refused, and so are names Windows cannot hold.\n"
      "exit status: 0 the set was written, 1 the job failed or was cancelled,\n"
      "             2 bad command line\n",
      out);
}

void printSetDecodeHelp(FILE* out) {
  std::fputs(
      "\n"
      "patch sets: plenvok decode [OPTIONS] FOLDER SET [NEW_FOLDER]\n"
      "\n"
      "Updates FOLDER in place to the new version the patch set SET holds, all or\n"
      "nothing; with NEW_FOLDER, builds the new version there instead and leaves\n"
      "FOLDER as it is. Every file the set names must be at one of the set's old\n"
      "versions or already new, or nothing is changed and the files that match no\n"
      "version are listed. Files the set does not name are never touched. The new\n"
      "files are built and checked first in FOLDER/.plenvok; the replaced and\n"
      "removed files are kept in FOLDER/.plenvok/backup-N. An update that was cut\n"
      "off (killed, power lost) is completed or undone by the next decode or info\n"
      "on FOLDER.\n"
      "\n"
      "  --no-backup     do not keep the replaced and removed files\n"
      "  --force         replace NEW_FOLDER if it exists\n"
      "  --priority N    process priority: 0 realtime, 1 high, 2 above normal,\n"
      "                  3 normal (default), 4 below normal\n"
      "  --json          report the outcome as JSON on standard output\n"
      "  --quiet         no progress bar and no messages, only errors\n"
      "\n"
      "exit status: 0 the folder is at the new version, 1 it was left as it was\n"
      "(or the job failed), 2 bad command line\n",
      out);
}

void printSetInfoHelp(FILE* out) {
  std::fputs(
      "\n"
      "patch sets: plenvok info [--json] SET [FOLDER]\n"
      "\n"
      "Shows what the patch set SET holds (versions, files, members) and whether it\n"
      "is intact. With FOLDER, tells which version the folder is at and what an\n"
      "update would change, or why the set cannot apply (each file that matches no\n"
      "version, with what was expected). An update of FOLDER that was cut off is\n"
      "completed or undone first.\n"
      "\n"
      "exit status: 0 the set is intact (and applies to FOLDER, or FOLDER is up to\n"
      "date), 1 otherwise, 2 bad command line\n",
      out);
}

bool firstArgumentIsFolder(int argc, char** argv, std::initializer_list<const char*> valueOptions) {
  const std::string first = firstFileArgument(argc, argv, valueOptions);
  std::error_code error;
  // An error from is_directory counts as "not a folder", so a missing path gives false rather than
  // an exception.
  return !first.empty() && fs::is_directory(pathOf(first), error);
}

bool firstArgumentIsSet(int argc, char** argv, std::initializer_list<const char*> valueOptions) {
  const std::string first = firstFileArgument(argc, argv, valueOptions);
  BinaryFile file;
  uint8_t bytes[sizeof patch_set::kSetMagic];
  // The file must open and yield a full magic-sized read. A short or unopenable file gives false
  // before looksLikeSet is asked.
  return !first.empty() && file.open(nativeOf(first), FileMode::Read) && file.read(bytes, sizeof bytes) == sizeof bytes &&
         patch_set::looksLikeSet(bytes, sizeof bytes);
}

int runSetEncode(int argc, char** argv) {
  SetEncodeJob job;
  bool quiet = false, force = false;
  int priority = kNormalPriority;
  std::vector<std::string> positional, fromFolders, fromLabels;
  std::string sourceLabel;
  auto usageError = [](const std::string& what) {
    std::fprintf(stderr, "plenvok encode: %s\n(see 'plenvok encode --help')\n", what.c_str());
    return kExitUsage;
  };
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* v = nullptr;
    // Takes the next argument as the option's value. It returns false when none is left, so an
    // option at the end becomes a usage error.
    auto value = [&]() {
      if (i + 1 >= argc) return false;
      v = argv[++i];
      return true;
    };
    int number = 0;
    if (arg == "--help" || arg == "-h") {
      printSetEncodeHelp(stdout);
      return kExitOk;
    } else if (arg == "--quiet" || arg == "-q") {
      quiet = true;
    } else if (arg == "--force" || arg == "-f") {
      force = true;
    } else if (arg == "--from") {
      if (!value()) return usageError("--from needs a folder");
      fromFolders.push_back(v);
      // fromLabels stays parallel to fromFolders, with an empty label per --from, so a following
      // --from-version fills in that folder's label.
      fromLabels.emplace_back();
    } else if (arg == "--from-version") {
      // --from-version needs a --from before it, because it sets the label of the latest one.
      if (!value() || fromFolders.empty()) return usageError("--from-version follows a --from FOLDER");
      fromLabels.back() = v;
    } else if (arg == "--source-version") {
      if (!value()) return usageError(arg + " needs a value");
      sourceLabel = v;
    } else if (arg == "--target-version") {
      if (!value()) return usageError(arg + " needs a value");
      job.newLabel = v;
    } else if (arg == "--engine") {
      if (!value()) return usageError("--engine needs a value");
      if (!std::strcmp(v, "standard")) job.engine = 0;
      else if (!std::strcmp(v, "thalvex")) job.engine = 1;
      else return usageError(std::string("unknown engine '") + v + "' (standard or thalvex)");
    } else if (arg == "--level") {
      if (!value() || !parseNumber(v, 0, 10, number)) return usageError("--level needs a number from 0 to 10");
      job.level = uint8_t(number);
    } else if (arg == "--threads") {
      if (!value() || !parseNumber(v, 1, 256, number)) return usageError("--threads needs a number from 1 to 256");
      job.threads = unsigned(number);
    } else if (arg == "--store") {
      job.compress = false;
    } else if (arg == "--best") {
      job.best = true;
    } else if (arg == "--priority") {
      if (!value() || !parseNumber(v, 0, 4, priority)) return usageError("--priority needs a number from 0 to 4");
    } else if (arg.size() > 1 && arg[0] == '-') {
      return usageError("unknown option '" + arg + "'");
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() != 3) return usageError("needs OLD, NEW and SET");
  // The +1 counts OLD, which joins the --from folders as one more old version.
  if (fromFolders.size() + 1 > patch_set::kMaxOldVersions) return usageError("a set holds at most 32 old versions");
  // The --from folders come first, in command-line order, and OLD comes last; the labels follow
  // the same order. The summary printed below maps version indexes back to folders by this order.
  for (const std::string& folder : fromFolders) job.oldFolders.push_back(longAbsolutePath(nativeOf(folder)));
  job.oldFolders.push_back(longAbsolutePath(nativeOf(positional[0])));
  job.oldLabels = fromLabels;
  job.oldLabels.push_back(sourceLabel);
  job.newFolder = longAbsolutePath(nativeOf(positional[1]));
  job.output = longAbsolutePath(nativeOf(positional[2]));
  for (const std::string& label : job.oldLabels)
    if (label.size() > patch_set::kMaxLabelBytes) return usageError("a version label is longer than 255 bytes");
  if (job.newLabel.size() > patch_set::kMaxLabelBytes) return usageError("a version label is longer than 255 bytes");
  // The refusal is checked before the priority change and before any encoding. It uses the
  // command-line path, not the long absolute form.
  if (const std::string refused = outputRefusal(pathOf(positional[2]), force); !refused.empty()) {
    std::fprintf(stderr, "plenvok encode: %s\n", refused.c_str());
    return kExitFailed;
  }
  setProcessPriority(priority);

  ProgressBar bar(!quiet);
  job.progress = [&](const SetEncodeProgress& p) {
    // Overall percent is truncated and stage percent is not: 3 of 8 done gives 37 and 37.5. A
    // total of zero shows 0.
    const unsigned percent = p.total ? unsigned(p.done * 100 / p.total) : 0;
    bar.update(p.total ? 100.0 * double(p.done) / double(p.total) : 0.0, percent, "making the patch set");
    return true;
  };
  SetEncodeSummary summary;
  const SetResult result = encodePatchSet(job, summary);
  // The bar is erased before any message, so messages do not land on the bar's line.
  bar.finish();
  if (result != SetResult::Ok) {
    // The message is built from the failed path and the failure text. Both give ": a/b reason",
    // only the text gives ": reason", and neither gives nothing.
    std::string where = summary.failedPath.empty() ? "" : ": " + shown(summary.failedPath);
    if (!summary.failure.empty()) where += (summary.failedPath.empty() ? ": " : " ") + summary.failure;
    std::fprintf(stderr, "plenvok encode: %s%s; no set was written\n", setResultText(result), where.c_str());
    return kExitFailed;
  }
  if (!quiet) {
    std::fprintf(stderr, "plenvok encode: %s: %llu bytes, the new version's %u files and %u folders\n",
                 positional[2].c_str(), (unsigned long long)summary.setSize, summary.newFiles, summary.newFolders);
    for (size_t v = 0; v < summary.oldVersions.size(); ++v) {
      const auto& o = summary.oldVersions[v];
      // Indexes below the number of --from folders name those folders; the remaining index is OLD,
      // as ordered above.
      const std::string& folder = v < fromFolders.size() ? fromFolders[v] : positional[0];
      std::fprintf(stderr, "  from %s%s: %u unchanged, %u patched, %u moved, %u stored, %u removed\n",
                   folder.c_str(), o.label.empty() ? "" : (" (" + shown(o.label) + ")").c_str(), o.unchanged,
                   o.patched, o.copied, o.stored, o.removed);
    }
    std::fprintf(stderr, "  members: %u patches and %u stored files, %llu bytes before compression\n",
                 summary.archiveMembers, summary.storedMembers, (unsigned long long)summary.membersSize);
  }
  return kExitOk;
}

int runSetDecode(int argc, char** argv) {
  SetApplyJob job;
  bool quiet = false, jsonOut = false;
  int priority = kNormalPriority;
  std::vector<std::string> positional;
  auto usageError = [](const std::string& what) {
    std::fprintf(stderr, "plenvok decode: %s\n(see 'plenvok decode --help')\n", what.c_str());
    return kExitUsage;
  };
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      printSetDecodeHelp(stdout);
      return kExitOk;
    } else if (arg == "--quiet" || arg == "-q") {
      quiet = true;
    } else if (arg == "--json") {
      jsonOut = true;
    } else if (arg == "--force" || arg == "-f") {
      job.replaceNewFolder = true;
    } else if (arg == "--no-backup") {
      job.keepBackup = false;
    } else if (arg == "--priority") {
      // The value is consumed even when it fails to parse, but the error then ends the run anyway.
      if (i + 1 >= argc || !parseNumber(argv[++i], 0, 4, priority)) return usageError("--priority takes 0 to 4");
    } else if (arg.size() > 1 && arg[0] == '-') {
      return usageError("unknown option '" + arg + "'");
    } else {
      positional.push_back(arg);
    }
  }
  // FOLDER and SET are required. A third argument makes the job build into NEW_FOLDER instead of
  // updating FOLDER in place.
  if (positional.size() < 2 || positional.size() > 3) return usageError("needs FOLDER, SET and maybe NEW_FOLDER");
  job.folder = nativeOf(positional[0]);
  job.set = nativeOf(positional[1]);
  if (positional.size() == 3) job.newFolder = nativeOf(positional[2]);
  setProcessPriority(priority);

  // With --json there is no bar either, so a JSON run writes nothing to standard error except what
  // the job itself reports.
  ProgressBar bar(!quiet && !jsonOut);
  job.progress = [&](const SetApplyProgress& p) {
    const unsigned percent = p.total ? unsigned(p.done * 100 / p.total) : 0;
    bar.update(p.total ? 100.0 * double(p.done) / double(p.total) : 0.0, percent, "updating the folder");
    return true;
  };
  FolderLook look;
  std::string problem;
  const SetResult result = applyPatchSet(job, look, problem);
  bar.finish();
  uint32_t newVersion = 0;
  // Labels are read from the set after applying, and only for messages. If the set cannot be
  // described, the messages use bare version names.
  const std::vector<std::string> labels = setLabels(job.set, newVersion);
  const Counts counts = countChanges(look);
  // Messages name the folder that now holds the result: NEW_FOLDER when given, else FOLDER.
  const std::string target = positional.size() == 3 ? positional[2] : positional[0];
  if (jsonOut) {
    // "result" is the numeric value of SetResult and "text" its description. JSON is written
    // whether the job succeeded or not, and even with --quiet.
    std::printf("{\n  \"result\": %d,\n  \"text\": %s,\n  \"folder\": %s,\n  \"recovery\": \"%s\",\n", int(result),
                json(setResultText(result)).c_str(), json(target).c_str(), recoveryName(look.recovery));
    if (!problem.empty()) std::printf("  \"problem\": %s,\n", json(problem).c_str());
    std::printf("  \"upToDate\": %s,\n  \"backup\": %s,\n", look.upToDate ? "true" : "false",
                json(look.backupFolder).c_str());
    printJsonItems(look);
    std::printf("\n}\n");
  } else {
    // A recovery of an earlier cut-off update is reported even when this run then fails.
    if (const char* text = recoveryText(look.recovery); text && !quiet) std::fprintf(stderr, "plenvok decode: %s\n", text);
    if (result == SetResult::Ok && !quiet) {
      if (look.upToDate) {
        std::fprintf(stderr, "plenvok decode: %s is already the new version; nothing to do\n", target.c_str());
      } else {
        std::fprintf(stderr, "plenvok decode: %s is now the %s: %zu files changed, %zu added, %zu removed\n",
                     target.c_str(), label(labels, newVersion, newVersion).c_str(), counts.changed, counts.added,
                     counts.removed);
        if (!look.backupFolder.empty())
          std::fprintf(stderr, "  the replaced and removed files are in %s\n", shown(look.backupFolder).c_str());
      }
    } else if (result != SetResult::Ok) {
      std::fprintf(stderr, "plenvok decode: %s%s\n", setResultText(result),
                   problem.empty() ? "" : (": " + shown(problem)).c_str());
      if (result == SetResult::NotEnoughSpace)
        std::fprintf(stderr, "  %llu bytes are needed, %llu are free\n", (unsigned long long)look.bytesToWrite,
                     (unsigned long long)look.freeSpace);
      // On failure the items explain why, for example files that match no version of the set.
      printItems(stderr, look, labels, newVersion);
    }
  }
  // Exit 1 covers both a folder left unchanged and a job that failed.
  return result == SetResult::Ok ? kExitOk : kExitFailed;
}

int runSetInfo(int argc, char** argv) {
  bool jsonOut = false;
  std::vector<std::string> positional;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      printSetInfoHelp(stdout);
      return kExitOk;
    } else if (arg == "--json") {
      jsonOut = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      // Unlike encode and decode, an unknown option also prints the help, to standard error.
      std::fprintf(stderr, "plenvok info: '%s' does not apply to a patch set\n\n", arg.c_str());
      printSetInfoHelp(stderr);
      return kExitUsage;
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.empty() || positional.size() > 2) {
    printSetInfoHelp(stderr);
    return kExitUsage;
  }
  const NativePath set = nativeOf(positional[0]);
  SetSummary summary;
  std::string problem;
  const SetResult described = describePatchSet(set, summary, problem);
  FolderLook look;
  SetResult looked = SetResult::Ok;
  // The folder is looked at only when the set was described without error. Otherwise `looked`
  // stays Ok and `look` stays empty.
  if (described == SetResult::Ok && positional.size() == 2)
    looked = lookAtFolder(set, nativeOf(positional[1]), look, problem);
  // The last version is the new one, and index 0 is used when the set listed no versions.
  const uint32_t newVersion = summary.versions.empty() ? 0 : uint32_t(summary.versions.size() - 1);
  std::vector<std::string> labels;
  for (const auto& v : summary.versions) labels.push_back(v.label);

  if (jsonOut) {
    std::printf("{\n  \"set\": %s,\n  \"result\": %d,\n  \"text\": %s", json(positional[0]).c_str(), int(described),
                json(setResultText(described)).c_str());
    if (!problem.empty()) std::printf(",\n  \"problem\": %s", json(problem).c_str());
    // The set's details are written only when it was described. A failure shows just the result,
    // text and any problem.
    if (described == SetResult::Ok) {
      std::printf(",\n  \"format\": %u,\n  \"compressed\": %s,\n  \"size\": %llu,\n  \"membersSize\": %llu,\n"
                  "  \"membersStoredSize\": %llu,\n  \"intact\": %s,\n  \"archiveMembers\": %u,\n  \"storedMembers\": %u,\n"
                  "  \"versions\": [",
                  unsigned(summary.formatVersion), summary.compressed ? "true" : "false",
                  (unsigned long long)summary.setSize, (unsigned long long)summary.membersSize,
                  (unsigned long long)summary.membersStoredSize, summary.membersIntact ? "true" : "false",
                  summary.archiveMembers, summary.storedMembers);
      for (size_t v = 0; v < summary.versions.size(); ++v) {
        const auto& s = summary.versions[v];
        std::printf("%s\n    {\"label\": %s, \"new\": %s, \"files\": %u, \"folders\": %u", v ? "," : "",
                    json(s.label).c_str(), v == newVersion ? "true" : "false", s.files, s.folders);
        // Change counts exist only for old versions, so the new version's object carries files and
        // folders alone.
        if (v != newVersion)
          std::printf(", \"unchanged\": %u, \"patched\": %u, \"moved\": %u, \"stored\": %u, \"added\": %u, "
                      "\"removed\": %u",
                      s.unchanged, s.patched, s.copied, s.stored, s.added, s.removed);
        std::printf("}");
      }
      std::printf("\n  ]");
    }
    // The folder object is written only when a folder was given and the set could be read, which
    // matches when lookAtFolder ran.
    if (positional.size() == 2 && described == SetResult::Ok) {
      std::printf(",\n  \"folder\": {\n  \"path\": %s,\n  \"result\": %d,\n  \"text\": %s,\n  \"recovery\": \"%s\",\n"
                  "  \"applies\": %s,\n  \"upToDate\": %s,\n  \"versions\": [",
                  json(positional[1]).c_str(), int(looked), json(setResultText(looked)).c_str(),
                  recoveryName(look.recovery), look.applies ? "true" : "false", look.upToDate ? "true" : "false");
      for (size_t i = 0; i < look.versions.size(); ++i)
        std::printf("%s%u", i ? ", " : "", look.versions[i] + 1);
      std::printf("],\n  \"bytesToWrite\": %llu,\n  \"freeSpace\": %llu,\n", (unsigned long long)look.bytesToWrite,
                  (unsigned long long)look.freeSpace);
      printJsonItems(look);
      std::printf("\n  }");
    }
    std::printf("\n}\n");
  } else {
    std::printf("set              %s\n", shown(positional[0]).c_str());
    // In text mode a set that cannot be described ends the output here with exit 1, before any
    // folder is looked at.
    if (described != SetResult::Ok) {
      std::printf("check            %s%s\n", setResultText(described), problem.empty() ? "" : (": " + shown(problem)).c_str());
      return kExitFailed;
    }
    std::printf("format           %u, %llu bytes, members %s: %llu bytes stored, %llu unpacked\n",
                unsigned(summary.formatVersion), (unsigned long long)summary.setSize,
                summary.compressed ? "LZMA-compressed" : "stored as they are",
                (unsigned long long)summary.membersStoredSize, (unsigned long long)summary.membersSize);
    // A failed members checksum is reported, but the listing goes on; the exit status at the end
    // becomes 1.
    std::printf("check            %s\n", summary.membersIntact ? "intact" : "damaged: the members' checksum fails");
    std::printf("members          %u patches, %u stored files\n", summary.archiveMembers, summary.storedMembers);
    for (size_t v = 0; v < summary.versions.size(); ++v) {
      const auto& s = summary.versions[v];
      // The first column is padded to 16 characters, so "new version" and "from" rows line up with
      // the other headings.
      std::printf("%-16s %s: %u files, %u folders", v == newVersion ? "new version" : "from", 
                  label(labels, uint32_t(v), newVersion).c_str(), s.files, s.folders);
      if (v != newVersion)
        std::printf("; %u unchanged, %u patched, %u moved, %u stored (%u added), %u removed", s.unchanged, s.patched,
                    s.copied, s.stored, s.added, s.removed);
      std::printf("\n");
    }
    if (positional.size() == 2) {
      std::printf("folder           %s\n", shown(positional[1]).c_str());
      if (const char* text = recoveryText(look.recovery)) std::printf("repaired         %s\n", text);
      // The cases go in order: the look failed; no known version matches, with the items that do
      // not match; the folder is already new; or the changes an update would make.
      if (looked != SetResult::Ok) {
        std::printf("cannot look      %s%s\n", setResultText(looked), problem.empty() ? "" : (": " + shown(problem)).c_str());
      } else if (!look.applies) {
        std::printf("version          none the set knows: the set does not apply\n");
        printItems(stdout, look, labels, newVersion);
      } else if (look.upToDate) {
        std::printf("version          already the %s: nothing to do\n", label(labels, newVersion, newVersion).c_str());
      } else {
        const Counts c = countChanges(look);
        std::printf("version          %s\n", versionsText(look, labels, newVersion).c_str());
        std::printf("would change     %zu files changed, %zu added, %zu removed; %llu bytes to write, %llu free\n",
                    c.changed, c.added, c.removed, (unsigned long long)look.bytesToWrite,
                    (unsigned long long)look.freeSpace);
        printItems(stdout, look, labels, newVersion);
      }
    }
  }
  // Without a folder only the set counts. With one, the look must succeed and the set must apply.
  const bool folderOk = positional.size() < 2 || (looked == SetResult::Ok && look.applies);
  // Exit 0 needs a described set, intact members and a folder that passes the check above; this
  // holds in both text and JSON output.
  return described == SetResult::Ok && summary.membersIntact && folderOk ? kExitOk : kExitFailed;
}

}  // namespace plenvok::cli
