// The decoder's patch-set jobs: describing a set, looking at a folder with
// it, and applying it in place (first look, space, staging, journal-driven
// commit) or into a new folder.
#include <algorithm>
#include <chrono>

#include "common/patch_set_file.h"
#include "common/patch_set_paths.h"
#include "common/platform/folder.h"
#include "common/text.h"
#include "plenvok_decode_set.h"
#include "set_build.h"
#include "set_journal.h"
#include "set_look.h"

namespace plenvok {
namespace {

using namespace patch_set;
using namespace set_apply;

// Room kept free beyond what the new files take: the journal, folder
// entries, and what the system needs to go on.
constexpr uint64_t kSpareSpace = uint64_t(1) << 20;
// Same limit as in set_build.cpp, above which an archive member waits in a scratch file instead of
// memory, so checkSpace can count room for it.
constexpr uint64_t kLargestHeldArchive = uint64_t(16) << 20;

// The caller's progress, a few times a second at most, as one figure for the whole job.
class Progress {
 public:
  // Holds a reference to the job's callback, so the job must outlive this object; an empty
  // callback makes every add succeed without reporting.
  explicit Progress(const std::function<bool(const SetApplyProgress&)>& report) : report_(report) {}
  void setTotal(uint64_t total) { total_ = total; }
  // Adds bytes to the running total and calls the callback at most every 100 ms; a call with zero
  // bytes skips the throttle and always reports. The done figure is clamped to total because the
  // first total is only an estimate: with total 500 and done 620 the caller sees 500 of 500.
  // Returns the callback's answer, false meaning cancel.
  bool add(uint64_t bytes) {
    done_ += bytes;
    if (!report_) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < std::chrono::milliseconds(100) && bytes != 0) return true;
    last_ = now;
    return report_({std::min(done_, total_), total_});
  }
  uint64_t done() const { return done_; }
  // The returned function captures this, so it must not be called once the Progress object is
  // gone; the jobs below keep both in one scope.
  std::function<bool(uint64_t)> counter() {
    return [this](uint64_t bytes) { return add(bytes); };
  }

 private:
  const std::function<bool(const SetApplyProgress&)>& report_;
  uint64_t done_ = 0, total_ = 0;
  std::chrono::steady_clock::time_point last_{};
};

// Offset and size pass straight to SetFile::open, as applyPatchSet does with the job's setOffset
// and setSize; the path is made long and absolute first.
SetResult openSet(SetFile& set, const NativePath& path, std::string& problem, uint64_t offset = 0, uint64_t size = 0) {
  if (path.empty()) return SetResult::BadArguments;
  return set.open(longAbsolutePath(path), problem, offset, size);
}

// The folder a user names may be a link to one: that one is followed.
bool isFolder(const NativePath& path) {
  // A link passes only when listFolder can list through it, so a link to a file or a dangling link
  // is not taken as a folder.
  const EntryType type = entryInfo(path).type;
  std::vector<FolderEntry> entries;
  return type == EntryType::Folder || (type == EntryType::Link && listFolder(path, entries));
}

// Why a look that found problems refuses the job.
SetResult refusal(const FolderLook& look) {
  // Precedence: any Link item wins, then any InUse item, and only a look with neither reports that
  // no version matched.
  for (const FolderLook::Item& item : look.items)
    if (item.change == FolderLook::Change::Link) return SetResult::LinkInFolder;
  for (const FolderLook::Item& item : look.items)
    if (item.change == FolderLook::Change::InUse) return SetResult::FileInUse;
  return SetResult::NoMatchingVersion;
}

// Only patch makes whose member exceeds kLargestHeldArchive need scratch room, and only the
// largest is counted: for patch members of 10 MiB and 40 MiB the result is 40 MiB, while the 10
// MiB one is held in memory and adds nothing.
uint64_t largestHeldArchive(const SetTable& t, const Plan& plan) {
  uint64_t largest = 0;
  for (const Make& m : plan.makes)
    if (m.build.recipe == Recipe::Patch && t.members[m.build.member].size > kLargestHeldArchive)
      largest = std::max(largest, t.members[m.build.member].size);
  return largest;
}

// Stores the free space in look.freeSpace as a side effect. Example: 100 MiB to write plus a 40
// MiB scratch archive plus the 1 MiB spare need 141 MiB, so 140 MiB free gives NotEnoughSpace.
SetResult checkSpace(const NativePath& folder, const SetTable& t, const Plan& plan, FolderLook& look) {
  if (!freeSpace(folder, look.freeSpace)) return SetResult::Ok;  // cannot tell: writing will tell
  const uint64_t needed = look.bytesToWrite + largestHeldArchive(t, plan) + kSpareSpace;
  return look.freeSpace < needed ? SetResult::NotEnoughSpace : SetResult::Ok;
}

// What every update begins with: an interrupted one finished or undone, and
// the first look (progress counting the files read, then those to write).
SetResult lookFirst(const SetTable& t, const NativePath& root, bool all, FolderClaim& claim, Progress& progress,
                    FolderLook& look, Plan& plan) {
  if (!isFolder(root)) return SetResult::BadArguments;
  // An update in place holds the folder from here to its end; a look only
  // while it may repair what an interrupted update left.
  if (const SetResult r = claim.take(WorkPaths(root), !all); r != SetResult::Ok) return r;
  // recover runs under the claim and before lookAt, so the look sees the folder after an
  // interrupted update has been finished or undone.
  FolderLook::Recovery recovery;
  if (const SetResult r = recover(root, recovery); r != SetResult::Ok) return r;
  uint64_t estimate = 0;
  // The first total is the size of every path in the new version, a scale for the reading the look
  // does; it is replaced below once the bytes to write are known.
  for (uint32_t p = 0; p < t.paths.size(); ++p) estimate += t.state(t.newVersion(), p).size;
  progress.setTotal(estimate);
  if (const SetResult r = lookAt(t, root, all, look, plan, progress.counter()); r != SetResult::Ok) return r;
  // Recovery goes into look only after lookAt has filled it.
  look.recovery = recovery;
  if (!look.applies) return refusal(look);
  // The new total continues from what the look already counted: 300 bytes read plus 200 to write
  // gives a total of 500.
  progress.setTotal(progress.done() + look.bytesToWrite);
  return SetResult::Ok;
}

SetResult applyInPlace(const SetApplyJob& job, SetFile& set, FolderLook& look, std::string& problem) {
  const NativePath root = longAbsolutePath(job.folder);
  const SetTable& t = set.table();
  Progress progress(job.progress);
  Plan plan;
  FolderClaim claim;
  if (const SetResult r = lookFirst(t, root, false, claim, progress, look, plan); r != SetResult::Ok) return r;
  // An up-to-date folder ends the job here, before space is checked or anything is written.
  if (look.upToDate) return SetResult::Ok;
  if (const SetResult r = checkSpace(root, t, plan, look); r != SetResult::Ok) return r;

  // The plan of the commit: what goes, what folders go and come, what comes.
  const WorkPaths paths(root);
  // Steps run in this order: files moved away, folders removed, folders created, new files moved
  // in, so a folder is emptied before it goes and exists before files enter it.
  CommitPlan commit;
  commit.keepBackup = job.keepBackup;
  commit.backupName = freeBackupName(paths);
  for (uint32_t p : plan.moveAway) commit.steps.push_back({StepKind::MoveAway, t.paths[p]});
  for (uint32_t p : plan.removeFolders) commit.steps.push_back({StepKind::RemoveFolder, t.paths[p]});
  for (uint32_t p : plan.createFolders) commit.steps.push_back({StepKind::CreateFolder, t.paths[p]});
  for (uint32_t i = 0; i < plan.makes.size(); ++i)
    commit.steps.push_back({StepKind::MoveIn, t.paths[plan.makes[i].path], i});

  // The journal is written and flushed before the staging folder exists: recover deletes staging
  // it finds with no journal as leftover, and refuses staging beside a journal it cannot read.
  Journal journal;
  if (!journal.create(paths, commit)) {
    journal.abandon(paths);
    return SetResult::CannotStage;
  }
  // reachedStep calls the hook set with setStepHook, if any, with the name of the point reached.
  reachedStep("journal written");
  if (!createFolder(paths.staging)) {
    journal.abandon(paths);
    return SetResult::CannotStage;
  }
  std::vector<NativePath> destinations;
  // Staged file i is paths.staged(i), the index each MoveIn step carries.
  for (uint32_t i = 0; i < plan.makes.size(); ++i) destinations.push_back(paths.staged(i));
  BuildFailure failure;
  const SetResult built = buildFiles(set, root, plan, destinations, paths.work, progress.counter(), failure);
  if (built != SetResult::Ok) {
    journal.abandon(paths);
    // The message is "path: what" when the failure names a file, for example "bin/app: its source
    // changed".
    problem = failure.path.empty() ? failure.what : failure.path + ": " + failure.what;
    return built;
  }
  // Flushing the staging folder puts the staged names on the disk before the commit relies on
  // them.
  flushFolder(paths.staging);
  reachedStep("staged");

  // A file held open elsewhere would stop the commit half-way: found now,
  // nothing has changed yet.
  for (uint32_t p : plan.moveAway)
    if (!canMove(joinPath(root, t.paths[p]))) look.items.push_back({t.paths[p], FolderLook::Change::InUse, {}, {}});
  // On a file in use the job stops with only the InUse items kept in look, so the caller sees just
  // the files to close; staging is dropped and the folder itself is untouched.
  if (std::any_of(look.items.begin(), look.items.end(),
                  [](const FolderLook::Item& i) { return i.change == FolderLook::Change::InUse; })) {
    look.applies = false;
    look.items.erase(std::remove_if(look.items.begin(), look.items.end(),
                                    [](const FolderLook::Item& i) { return i.change != FolderLook::Change::InUse; }),
                     look.items.end());
    journal.abandon(paths);
    return SetResult::FileInUse;
  }
  // A last report with done equal to total gives the caller a final chance to cancel while nothing
  // in the folder has changed.
  if (job.progress && !job.progress({progress.done(), progress.done()})) {
    journal.abandon(paths);
    return SetResult::Cancelled;
  }
  std::string failedPath;
  // journal.commit undoes its own steps when one fails; on FileInUse the one path that could not
  // move becomes the only item.
  const SetResult committed = journal.commit(paths, commit, failedPath);
  if (committed != SetResult::Ok) {
    problem = failedPath;
    if (committed == SetResult::FileInUse) look.items = {{failedPath, FolderLook::Change::InUse, {}, {}}};
    return committed;
  }
  // finish removes staging, the backup unless kept, and the journal.
  journal.finish(paths, commit);
  // The backup is named relative to the folder, under the work folder.
  if (job.keepBackup) look.backupFolder = std::string(kWorkFolderName) + "/" + commit.backupName;
  return SetResult::Ok;
}

// The new version built whole beside `newFolder`, which it becomes once complete.
SetResult applyToNewFolder(const SetApplyJob& job, SetFile& set, FolderLook& look, std::string& problem) {
  // The target must be missing, an empty folder, or any folder when job.replaceNewFolder is set;
  // anything else, a file for example, gives TargetExists.
  const NativePath root = longAbsolutePath(job.folder);
  const NativePath target = longAbsolutePath(job.newFolder);
  const SetTable& t = set.table();
  const EntryInfo existing = entryInfo(target);
  bool emptyFolder = false;
  if (existing.type == EntryType::Folder) {
    std::vector<FolderEntry> entries;
    emptyFolder = listFolder(target, entries) && entries.empty();
  }
  if (existing.type != EntryType::Missing && !emptyFolder && !(job.replaceNewFolder && existing.type == EntryType::Folder))
    return SetResult::TargetExists;
  Progress progress(job.progress);
  Plan plan;
  FolderClaim claim;
  // With all set the claim exists only when a work folder was already there to recover; it is
  // released at once since nothing below writes into root.
  if (const SetResult r = lookFirst(t, root, true, claim, progress, look, plan); r != SetResult::Ok) return r;
  claim.release();

  // A folder of its own beside the new one, under a name nothing else has.
  const NativePath parent = target.folder();
  const std::u16string name = std::u16string(fileNameOf(fromPath(target)));
  NativePath building;
  // Names ".name.plenvok-0" to "-999" are tried; a creation that fails while the candidate is
  // still missing means the parent refuses new folders, so the loop stops instead of trying more
  // numbers.
  for (unsigned n = 0; n < 1000 && building.empty(); ++n) {
    const std::string digits = std::to_string(n);
    const NativePath candidate = parent / toPath(u"." + name + u".plenvok-" + std::u16string(digits.begin(), digits.end()));
    if (createFolder(candidate)) building = candidate;
    else if (entryInfo(candidate).type == EntryType::Missing) break;
  }
  if (building.empty()) return SetResult::CannotStage;
  // Space is checked in the building folder, which sits in the same parent as the target.
  if (const SetResult r = checkSpace(building, t, plan, look); r != SetResult::Ok) {
    removeTree(building);
    return r;
  }
  // Every failure from here on removes the partly built folder.
  auto fail = [&](SetResult result) {
    removeTree(building);
    return result;
  };
  // Folders are created in plan order before any file is built, so each file's folder exists.
  for (uint32_t p : plan.createFolders)
    if (!createFolder(joinPath(building, t.paths[p]))) return fail(SetResult::CannotStage);
  std::vector<NativePath> destinations;
  for (const Make& m : plan.makes) destinations.push_back(joinPath(building, t.paths[m.path]));
  BuildFailure failure;
  // Here the destinations are final paths inside the building folder, which also receives any
  // scratch file.
  const SetResult built = buildFiles(set, root, plan, destinations, building, progress.counter(), failure);
  if (built != SetResult::Ok) {
    problem = failure.path.empty() ? failure.what : failure.path + ": " + failure.what;
    return fail(built);
  }
  // Folders are flushed in reverse plan order, then the building folder itself, so their entries
  // are on the disk before the rename.
  for (auto p = plan.createFolders.rbegin(); p != plan.createFolders.rend(); ++p)
    flushFolder(joinPath(building, t.paths[*p]));
  flushFolder(building);

  // An empty target folder is removed so the rename can take its name.
  if (existing.type == EntryType::Folder && emptyFolder && !removeEmptyFolder(target)) return fail(SetResult::TargetExists);
  NativePath old;
  if (existing.type == EntryType::Folder && !emptyFolder) {
    // Replaced as a whole: the old one steps aside until the new one is in place.
    for (unsigned n = 0; n < 1000 && old.empty(); ++n) {
      // The old folder becomes the target name plus ".old0", ".old1" and so on, stopping early as
      // the loop above does.
      const std::string suffix = ".old" + std::to_string(n);
      const NativePath candidate(target.native() + NativePath::String(suffix.begin(), suffix.end()));
      if (moveToNewName(target, candidate)) old = candidate;
      else if (entryInfo(candidate).type == EntryType::Missing) break;
    }
    if (old.empty()) return fail(SetResult::TargetExists);
  }
  // If the final rename fails, the old folder is moved back to its name before the building folder
  // is removed.
  if (!moveToNewName(building, target)) {
    if (!old.empty()) moveToNewName(old, target);
    return fail(SetResult::TargetExists);
  }
  // Flushing the parent makes the renames durable before the old tree is deleted.
  flushFolder(parent);
  if (!old.empty()) removeTree(old);
  return SetResult::Ok;
}

}  // namespace

SetResult describePatchSet(const NativePath& path, SetSummary& summary, std::string& problem) {
  summary = SetSummary{};
  SetFile set;
  if (const SetResult r = openSet(set, path, problem); r != SetResult::Ok) return r;
  const SetTable& t = set.table();
  summary.formatVersion = set.header().formatVersion;
  summary.compressed = (set.header().flags & kFlagLzma) != 0;
  summary.membersSize = set.header().membersSize;
  summary.membersStoredSize = set.header().membersStoredSize;
  summary.setSize = set.fileSize();
  // versions holds every old version plus the new one, indexed as in the table.
  summary.versions.resize(t.oldVersions + 1);
  for (uint32_t v = 0; v <= t.oldVersions; ++v) {
    SetSummary::Version& version = summary.versions[v];
    version.label = t.labels[v];
    for (uint32_t p = 0; p < t.paths.size(); ++p) {
      const EntryKind kind = t.state(v, p).kind;
      version.files += kind == EntryKind::File;
      version.folders += kind == EntryKind::Folder;
      // The new version is compared with nothing, so only its file and folder counts are filled.
      if (v == t.newVersion()) continue;
      const EntryState& made = t.state(t.newVersion(), p);
      if (kind == EntryKind::File && made.kind != EntryKind::File) ++version.removed;
      if (made.kind != EntryKind::File) continue;
      if (kind != EntryKind::File) ++version.added;
      if (t.state(v, p).sameContent(made)) ++version.unchanged;
    }
  }
  // Each build is credited to its own version's count for its recipe.
  for (const Build& b : t.builds) {
    SetSummary::Version& version = summary.versions[b.version];
    if (b.recipe == Recipe::Patch) ++version.patched;
    if (b.recipe == Recipe::Copy) ++version.copied;
    if (b.recipe == Recipe::Stored) ++version.stored;
  }
  for (const Member& m : t.members) (m.kind == MemberKind::Archive ? summary.archiveMembers : summary.storedMembers)++;
  summary.membersIntact = set.membersIntact();
  return SetResult::Ok;
}

// The claim is taken without creating a work folder and released right after recovery, so a look
// leaves no lock behind; no progress is reported.
SetResult lookAtFolder(const NativePath& path, const NativePath& folder, FolderLook& look, std::string& problem) {
  look = FolderLook{};
  SetFile set;
  if (const SetResult r = openSet(set, path, problem); r != SetResult::Ok) return r;
  const NativePath root = longAbsolutePath(folder);
  if (!isFolder(root)) return SetResult::BadArguments;
  FolderClaim claim;
  if (const SetResult r = claim.take(WorkPaths(root), false); r != SetResult::Ok) return r;
  FolderLook::Recovery recovery;
  if (const SetResult r = recover(root, recovery); r != SetResult::Ok) return r;
  claim.release();
  Plan plan;
  if (const SetResult r = lookAt(set.table(), root, false, look, plan, {}); r != SetResult::Ok) return r;
  look.recovery = recovery;
  // Only a look that applies gets the folder's free space read into look.freeSpace.
  if (look.applies) checkSpace(root, set.table(), plan, look);
  return SetResult::Ok;
}

SetResult applyPatchSet(const SetApplyJob& job, FolderLook& look, std::string& problem) {
  look = FolderLook{};
  // An empty newFolder selects the in-place update; otherwise the folder stays as it is and the
  // new version is built elsewhere.
  if (job.folder.empty()) return SetResult::BadArguments;
  SetFile set;
  if (const SetResult r = openSet(set, job.set, problem, job.setOffset, job.setSize); r != SetResult::Ok) return r;
  return job.newFolder.empty() ? applyInPlace(job, set, look, problem) : applyToNewFolder(job, set, look, problem);
}

}  // namespace plenvok
