// Making a patch set: the folders are listed and their files checksummed,
// each new file gets a recipe per old version, and the members those
// recipes need are written (set_writer.cpp) with the table that ties them
// together.
#include <algorithm>
#include <map>
#include <memory>
#include <thread>
#include <unordered_map>

#include "common/patch_set_format.h"
#include "common/patch_set_paths.h"
#include "common/platform/binary_file.h"
#include "common/text.h"
#include "plenvok_encode_set.h"
#include "set_scan.h"
#include "set_writer.h"

namespace plenvok {
namespace {

using namespace patch_set;
using namespace set_encoding;

constexpr uint64_t kLargestPatchedFile = 0xFFFFFFFFull;  // sizes are 32-bit in an archive

struct Content {
  uint64_t size;
  uint32_t checksum;
  bool operator<(const Content& o) const { return size != o.size ? size < o.size : checksum < o.checksum; }
};

// Whether two files hold the same bytes: a checksum match is confirmed
// before a file is copied in place of another.
bool sameBytes(const NativePath& a, const NativePath& b, uint64_t size) {
  BinaryFile fa, fb;
  if (!fa.open(a, FileMode::Read) || !fb.open(b, FileMode::Read)) return false;
  std::vector<uint8_t> x(1 << 16), y(1 << 16);
  for (uint64_t left = size; left > 0;) {
    const size_t n = size_t(std::min<uint64_t>(left, x.size()));
    if (fa.read(x.data(), n) != n || fb.read(y.data(), n) != n || !std::equal(x.begin(), x.begin() + n, y.begin()))
      return false;
    left -= n;
  }
  return true;
}

// Every path of every version, ascending by key, and each version's entry at each.
struct Layout {
  std::vector<std::string> paths;
  std::vector<std::vector<const ScannedEntry*>> entries;  // [version][path], null where absent
};

SetResult layOut(const std::vector<FolderScan>& scans, Layout& layout, ScanFailure& failure) {
  std::map<std::u16string, std::string> byKey;
  for (const FolderScan& scan : scans)
    for (const ScannedEntry& e : scan.entries) {
      auto [it, inserted] = byKey.emplace(pathKey(e.path), e.path);
      if (!inserted && it->second != e.path) {
        failure = {e.path, "differs only in case from '" + it->second + "' in another version"};
        return SetResult::UnsupportedName;
      }
    }
  std::unordered_map<std::string, uint32_t> index;
  for (auto& [key, path] : byKey) {
    index.emplace(path, uint32_t(layout.paths.size()));
    layout.paths.push_back(path);
  }
  layout.entries.assign(scans.size(), std::vector<const ScannedEntry*>(layout.paths.size(), nullptr));
  for (size_t v = 0; v < scans.size(); ++v)
    for (const ScannedEntry& e : scans[v].entries) layout.entries[v][index[e.path]] = &e;
  return SetResult::Ok;
}

EntryState stateOf(const ScannedEntry* e) {
  if (!e) return {};
  if (e->folder) return {EntryKind::Folder};
  return {EntryKind::File, e->attributes, e->size, e->checksum};
}

// A build whose member is not known until the members are written: it
// refers to a pending member instead.
struct PlannedBuild {
  Build build;
  size_t pending = SIZE_MAX;
};

}  // namespace

SetResult encodePatchSet(const SetEncodeJob& job, SetEncodeSummary& summary) {
  summary = SetEncodeSummary{};
  const size_t oldCount = job.oldFolders.size();
  if (oldCount == 0 || oldCount > kMaxOldVersions || job.newFolder.empty() || job.output.empty() ||
      (!job.oldLabels.empty() && job.oldLabels.size() != oldCount)) {
    summary.failure = "a set needs 1 to 32 old folders (with as many labels, if any), a new folder and a file";
    return SetResult::BadArguments;
  }
  bool labelsFit = job.newLabel.size() <= kMaxLabelBytes;
  for (const std::string& label : job.oldLabels) labelsFit = labelsFit && label.size() <= kMaxLabelBytes;
  if (!labelsFit) {
    summary.failure = "a version label is longer than 255 bytes";
    return SetResult::BadArguments;
  }
  const unsigned threads = job.threads ? job.threads : std::max(1u, std::thread::hardware_concurrency());

  // What the folders hold.
  std::vector<FolderScan> scans(oldCount + 1);
  ScanFailure failure;
  auto fail = [&](SetResult result) {
    summary.failedPath = failure.path;
    summary.failure = failure.what;
    return result;
  };
  for (size_t v = 0; v <= oldCount; ++v) {
    const NativePath& root = v < oldCount ? job.oldFolders[v] : job.newFolder;
    if (const SetResult r = listTree(root, scans[v], failure); r != SetResult::Ok) {
      if (r != SetResult::CannotReadFolder || failure.path != ".")
        failure.path = toUtf8(fromPath(root)) + (failure.path == "." ? "" : "/" + failure.path);
      return fail(r);
    }
  }
  Layout layout;
  if (const SetResult r = layOut(scans, layout, failure); r != SetResult::Ok) return fail(r);
  if (layout.paths.size() > kMaxPaths || (oldCount + 1) * layout.paths.size() > kMaxStates) {
    summary.failure = "the folders hold more files than a set can carry";
    return SetResult::BadArguments;
  }

  // Progress: every file is read once, then the patches are encoded and the
  // stored files packed.
  uint64_t readTotal = 0;
  for (const FolderScan& scan : scans)
    for (const ScannedEntry& e : scan.entries) readTotal += e.size;
  std::atomic<uint64_t> read{0};
  WriteCounters counters;
  uint64_t writeTotal = 0;
  auto tick = [&]() {
    if (!job.progress) return true;
    return job.progress({read + counters.encoded + counters.stored, readTotal + writeTotal});
  };
  std::vector<FolderScan*> all;
  for (FolderScan& scan : scans) all.push_back(&scan);
  if (const SetResult r = checksumFiles(all, threads, read, tick, failure); r != SetResult::Ok) return fail(r);

  // The table, but for its members.
  SetTable table;
  table.oldVersions = uint32_t(oldCount);
  table.labels = job.oldLabels;
  table.labels.resize(oldCount);
  table.labels.push_back(job.newLabel);
  table.paths = layout.paths;
  const size_t pathCount = table.paths.size();
  table.states.resize((oldCount + 1) * pathCount);
  for (uint32_t v = 0; v <= oldCount; ++v)
    for (uint32_t p = 0; p < pathCount; ++p) table.state(v, p) = stateOf(layout.entries[v][p]);

  // A recipe for every new file and old version where the old file is not
  // the new one already; members shared where their content is.
  std::vector<PendingMember> pending;
  std::map<std::pair<Content, Content>, size_t> patches;  // (old, new) content -> pending
  std::map<Content, size_t> storedFiles;                  // new content -> pending
  std::vector<PlannedBuild> planned;
  // A member making new file p: a patch from `source`, or stored.
  auto memberFor = [&](uint32_t p, const ScannedEntry* source) {
    const ScannedEntry& target = *layout.entries[oldCount][p];
    PendingMember m;
    m.patch = source != nullptr;
    if (source) m.source = source->native;
    m.target = target.native;
    m.targetSize = target.size;
    m.targetChecksum = target.checksum;
    m.label = table.paths[p];
    return m;
  };
  summary.oldVersions.resize(oldCount);
  for (uint32_t v = 0; v < oldCount; ++v) {
    summary.oldVersions[v].label = table.labels[v];
    std::map<Content, std::vector<uint32_t>> contents;
    for (uint32_t p = 0; p < pathCount; ++p) {
      const EntryState& s = table.state(v, p);
      if (s.kind == EntryKind::File) contents[{s.size, s.checksum}].push_back(p);
      if (s.kind == EntryKind::File && table.state(table.newVersion(), p).kind != EntryKind::File)
        ++summary.oldVersions[v].removed;
    }
    for (uint32_t p = 0; p < pathCount; ++p) {
      const EntryState& made = table.state(table.newVersion(), p);
      if (made.kind != EntryKind::File) continue;
      const EntryState& old = table.state(v, p);
      if (old.sameContent(made)) {
        ++summary.oldVersions[v].unchanged;
        continue;
      }
      const ScannedEntry& target = *layout.entries[oldCount][p];
      PlannedBuild b{{p, v, Recipe::Stored, 0, 0}};
      const Content wanted{made.size, made.checksum};
      if (auto same = contents.find(wanted); same != contents.end()) {
        for (uint32_t q : same->second)
          if (sameBytes(layout.entries[v][q]->native, target.native, made.size)) {
            b.build.recipe = Recipe::Copy;
            b.build.from = q;
            break;
          }
      }
      if (b.build.recipe == Recipe::Copy) {
        ++summary.oldVersions[v].copied;
      } else if (old.kind == EntryKind::File && old.size > 0 && made.size > 0 && old.size <= kLargestPatchedFile &&
                 made.size <= kLargestPatchedFile) {
        b.build.recipe = Recipe::Patch;
        b.build.from = p;
        auto [it, added] = patches.emplace(std::make_pair(Content{old.size, old.checksum}, wanted), pending.size());
        if (added) pending.push_back(memberFor(p, layout.entries[v][p]));
        b.pending = it->second;
        ++summary.oldVersions[v].patched;
      } else {
        auto [it, added] = storedFiles.emplace(wanted, pending.size());
        if (added) pending.push_back(memberFor(p, nullptr));
        b.pending = it->second;
        ++summary.oldVersions[v].stored;
      }
      planned.push_back(b);
    }
  }

  // Members in the order they are written: the smallest first, so that
  // compressing begins at once while the threads encode the large ones, and
  // by path among equals, so that the same folders always make the same set.
  std::vector<size_t> order(pending.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if (pending[a].targetSize != pending[b].targetSize) return pending[a].targetSize < pending[b].targetSize;
    return pathKey(pending[a].label) < pathKey(pending[b].label);
  });
  std::vector<PendingMember> written;
  std::vector<size_t> placeOf(pending.size());
  for (size_t i : order) {
    placeOf[i] = written.size();
    written.push_back(std::move(pending[i]));
    writeTotal += written.back().targetSize;
  }
  for (PlannedBuild& b : planned)
    if (b.pending != SIZE_MAX) b.pending = placeOf[b.pending];

  const TableBytes tableBytes = [&](const std::vector<Member>& members) {
    table.members = members;
    table.builds.clear();
    for (const PlannedBuild& b : planned) {
      Build build = b.build;
      if (b.pending != SIZE_MAX) {
        const PendingMember& m = written[b.pending];
        build.member = m.member;
        // A patch no smaller than its file was stored instead.
        if (m.stored) build.recipe = Recipe::Stored, build.from = 0;
      }
      table.builds.push_back(build);
    }
    std::sort(table.builds.begin(), table.builds.end(), [](const Build& a, const Build& b) {
      return a.path != b.path ? a.path < b.path : a.version < b.version;
    });
    return serializeSetTable(table);
  };

  MemberSettings settings{job.engine, job.level, threads, job.compress, job.best};
  WriteFailure writeFailure;
  const SetResult result =
      writeSet(job.output, written, settings, tableBytes, counters, tick, summary.setSize, writeFailure);
  if (result != SetResult::Ok) {
    summary.failedPath = writeFailure.path;
    summary.failure = writeFailure.what;
    return result;
  }
  // Counted again: patches no smaller than their file were stored instead.
  for (auto& version : summary.oldVersions) version.patched = version.stored = 0;
  for (const Build& b : table.builds) {
    auto& version = summary.oldVersions[b.version];
    if (b.recipe == Recipe::Patch) ++version.patched;
    if (b.recipe == Recipe::Stored) ++version.stored;
  }
  for (uint32_t p = 0; p < pathCount; ++p) {
    const EntryKind kind = table.state(table.newVersion(), p).kind;
    summary.newFiles += kind == EntryKind::File;
    summary.newFolders += kind == EntryKind::Folder;
  }
  for (const Member& m : table.members) {
    (m.kind == MemberKind::Archive ? summary.archiveMembers : summary.storedMembers) += 1;
    summary.membersSize += m.size;
  }
  if (job.progress) job.progress({readTotal + writeTotal, readTotal + writeTotal});
  return SetResult::Ok;
}

}  // namespace plenvok
