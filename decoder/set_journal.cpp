/*
 * Makes an in-place update restartable. Journal::create writes the commit plan, sealed with its
 * Adler-32 sum, to a journal file in the work folder and flushes it. Journal::commit then appends
 * a begun record, performs each step with a done record after it, flushes every touched folder and
 * appends a committed record; a failed step undoes the steps up to it in reverse and removes
 * staging, backup and journal. recover reads a journal an interrupted process left: with the
 * committed record it finishes the clean-up, otherwise it undoes every step, each judged from what
 * is on the disk. FolderClaim keeps two processes off one folder through a lock file.
 */
#include "set_journal.h"

#include <algorithm>
#include <atomic>
#include <set>

#include "common/byte_io.h"
#include "common/checksum.h"
#include "common/patch_set_paths.h"
#include "common/platform/folder.h"

namespace plenvok::set_apply {
namespace {

using patch_set::joinPath;
using patch_set::parentOf;

// The journal starts with these eight bytes, then the version, flags, backup name, step count, the
// steps and the sum.
constexpr uint8_t kMagic[8] = {'P', 'V', 'K', 'J', 'R', 'N', 'L', 0x1A};
constexpr uint32_t kVersion = 1;
constexpr uint32_t kKeepBackup = 1;
// recover refuses a journal over 512 MiB before reading it into memory.
constexpr uint64_t kLargestJournal = uint64_t(512) << 20;
constexpr uint32_t kBegun = 0x4E474542;      // "BEGN"
constexpr uint32_t kDone = 0x454E4F44;       // "DONE"
constexpr uint32_t kCommitted = 0x544D4F43;  // "COMT"
// A record is tag, value, and tag XOR value XOR this constant, each four bytes low byte first,
// twelve bytes in all.
constexpr uint32_t kRecordCheck = 0xA5C35A3C;
constexpr size_t kRecordSize = 12;

// Atomic so that setStepHook and reachedStep may run on different threads.
std::atomic<StepHook> stepHook{nullptr};

// On Windows the UTF-8 name is converted to UTF-16 for the wide path; elsewhere its bytes are used
// as they are.
NativePath fromUtf8(const std::string& name) {
#ifdef _WIN32
  std::u16string units;
  patch_set::toUtf16(name, units);
  return NativePath(std::wstring(units.begin(), units.end()));
#else
  return NativePath(name);
#endif
}

// Accepts "backup-" followed by one to ten digits: "backup-12" passes, "backup-" and "backup-1a"
// do not.
bool isBackupName(const std::string& name) {
  if (name.size() < 8 || name.size() > 17 || name.compare(0, 7, "backup-") != 0) return false;
  return std::all_of(name.begin() + 7, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The sum covers every byte before it and is appended low byte first; parse checks it over the
// same span.
std::vector<uint8_t> serialize(const CommitPlan& plan) {
  ByteWriter w;
  for (uint8_t b : kMagic) w.u8(b);
  w.u32(kVersion);
  w.u32(plan.keepBackup ? kKeepBackup : 0);
  w.text(plan.backupName);
  w.u32(uint32_t(plan.steps.size()));
  for (const Step& s : plan.steps) {
    w.u8(uint8_t(s.kind));
    w.u32(s.staged);
    w.text(s.path);
  }
  std::vector<uint8_t>& bytes = w.bytes();
  const uint32_t sum = adler32Update(kChecksumSeed, bytes.data(), bytes.size());
  for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(sum >> (8 * i)));
  return std::move(bytes);
}

// The plan and the records behind it. Everything in it is checked as
// anything read from a file is: the paths by the set's rules.
struct JournalContents {
  CommitPlan plan;
  bool begun = false;
  bool committed = false;
};

// The header and every step must be valid or the whole journal is refused. Records after the sum
// are read until fewer than twelve bytes remain or a check word fails; anything after a bad record
// is ignored.
bool parse(const std::vector<uint8_t>& bytes, JournalContents& out) {
  ByteReader r(bytes.data(), bytes.size());
  for (uint8_t b : kMagic)
    if (r.u8() != b) return false;
  if (r.u32() != kVersion) return false;
  out.plan.keepBackup = (r.u32() & kKeepBackup) != 0;
  if (!r.text(out.plan.backupName, 32) || !isBackupName(out.plan.backupName)) return false;
  const uint32_t count = r.u32();
  // Each step takes at least seven bytes, so a count the remaining bytes cannot hold is refused
  // before resize allocates for it.
  if (!r.ok() || count > r.left() / 7) return false;
  out.plan.steps.resize(count);
  for (Step& s : out.plan.steps) {
    s.kind = StepKind(r.u8());
    s.staged = r.u32();
    if (!r.text(s.path, 4 * patch_set::kMaxPathUnits)) return false;
    // A step's staged index must be below the step count, its kind one of the known kinds, and its
    // path valid by the set's path rules.
    if (s.kind < StepKind::MoveAway || s.kind > StepKind::MoveIn || s.staged >= count ||
        patch_set::checkSetPath(s.path) != patch_set::PathProblem::None)
      return false;
  }
  const size_t summed = r.offset();
  if (r.u32() != adler32Update(kChecksumSeed, bytes.data(), summed) || !r.ok()) return false;
  // Records; one cut short by the end of the process is no record.
  while (r.left() >= kRecordSize) {
    const uint32_t tag = r.u32(), value = r.u32(), check = r.u32();
    if (check != (tag ^ value ^ kRecordCheck)) break;
    if (tag == kBegun) out.begun = true;
    // A committed record counts only after a begun record has been seen.
    if (tag == kCommitted) out.committed = out.begun;
  }
  return true;
}

// Creates the folders of `relative` inside `base` that are missing.
bool createFolders(const NativePath& base, std::string_view relative) {
  // Recurses to the parent first: "a/b/c" creates a, then a/b, then a/b/c, skipping any already
  // there as folders.
  if (relative.empty()) return true;
  if (!createFolders(base, parentOf(relative))) return false;
  const NativePath folder = joinPath(base, relative);
  return entryInfo(folder).type == EntryType::Folder || createFolder(folder);
}

// Removes a tree of folders that must hold no file: false, and nothing of
// it removed that holds one, when one is left.
bool removeEmptyFolders(const NativePath& folder) {
  const EntryInfo info = entryInfo(folder);
  if (info.type == EntryType::Missing) return true;
  if (info.type != EntryType::Folder) return false;
  std::vector<FolderEntry> entries;
  if (!listFolder(folder, entries)) return false;
  bool ok = true;
  // Every entry is tried even after one fails, so all empty subfolders go; a folder is removed
  // only when everything below it went.
  for (const FolderEntry& e : entries) ok = removeEmptyFolders(folder / NativePath(e.name)) && ok;
  return ok && removeEmptyFolder(folder);
}

bool exists(const NativePath& path) { return entryInfo(path).type != EntryType::Missing; }

NativePath folderOf(const NativePath& path) { return path.folder(); }

// Each step adds the folders whose entries it changes to touched, for one flush after all steps.
// MoveAway keeps the old file's relative path under the backup folder, creating its folders as
// needed.
bool perform(const WorkPaths& paths, const CommitPlan& plan, const Step& s, std::set<NativePath::String>& touched) {
  const NativePath at = joinPath(paths.root, s.path);
  touched.insert(folderOf(at).native());
  switch (s.kind) {
    case StepKind::MoveAway: {
      const NativePath backup = paths.backup(plan.backupName);
      if (!createFolders(paths.work, plan.backupName) || !createFolders(backup, parentOf(s.path))) return false;
      const NativePath to = joinPath(backup, s.path);
      touched.insert(folderOf(to).native());
      return moveToNewName(at, to);
    }
    case StepKind::RemoveFolder: return removeEmptyFolder(at);
    case StepKind::CreateFolder: return createFolder(at);
    case StepKind::MoveIn: touched.insert(paths.staging.native()); return moveToNewName(paths.staged(s.staged), at);
  }
  return false;
}

// Undoes a step if it was done (whether it was is seen on the disk).
bool undo(const WorkPaths& paths, const CommitPlan& plan, const Step& s, std::set<NativePath::String>& touched) {
  // Every case checks the disk, so undoing a step that was never done, or undoing it twice, does
  // nothing.
  const NativePath at = joinPath(paths.root, s.path);
  touched.insert(folderOf(at).native());
  switch (s.kind) {
    case StepKind::MoveAway: {
      const NativePath backup = joinPath(paths.backup(plan.backupName), s.path);
      if (!exists(backup)) return true;  // not done, or undone already
      // The original place must be free; an entry there stops the undo instead of being
      // overwritten.
      if (exists(at)) return false;
      touched.insert(folderOf(backup).native());
      return moveToNewName(backup, at);
    }
    case StepKind::RemoveFolder: return exists(at) || createFolder(at);
    case StepKind::CreateFolder:
      return entryInfo(at).type != EntryType::Folder || removeEmptyFolder(at);
    case StepKind::MoveIn: {
      const NativePath staged = paths.staged(s.staged);
      // A MoveIn is undone only when the staged name is free and the new file is present; it goes
      // back to staging, clearing the path for the MoveAway undo that comes after it.
      if (exists(staged) || !exists(at)) return true;
      touched.insert(paths.staging.native());
      return moveToNewName(at, staged);
    }
  }
  return false;
}

void flushAll(const std::set<NativePath::String>& folders) {
  for (const NativePath::String& folder : folders) flushFolder(NativePath(folder));
}

bool undoAll(const WorkPaths& paths, const CommitPlan& plan, size_t count) {
  std::set<NativePath::String> touched;
  bool ok = true;
  // Steps go back in reverse, so new files leave their names before old files return to them;
  // every step is tried even after one fails.
  for (size_t i = count; i-- > 0;) ok = undo(paths, plan, plan.steps[i], touched) && ok;
  flushAll(touched);
  return ok;
}

// After the steps were undone: the staging folder, the (empty) backup
// folder and the journal go.
bool cleanUpUndone(const WorkPaths& paths, const CommitPlan& plan) {
  const bool staging = removeTree(paths.staging);
  // The backup folder must be empty by now, every moved file having gone back; a file left in it
  // makes this fail.
  const bool backup = plan.backupName.empty() || removeEmptyFolders(paths.backup(plan.backupName));
  return staging && backup;
}

}  // namespace

WorkPaths::WorkPaths(const NativePath& folder)
    : root(folder),
      work(joinPath(folder, patch_set::kWorkFolderName)),
      journal(work / fromUtf8("journal")),
      staging(work / fromUtf8("staging")),
      lock(work / fromUtf8("lock")) {}

// staged(7) is staging/f7.
NativePath WorkPaths::staged(uint32_t n) const {
  std::string name = std::to_string(n);
  name.insert(name.begin(), 'f');
  return staging / fromUtf8(name);
}
NativePath WorkPaths::backup(const std::string& name) const { return work / fromUtf8(name); }

// Gives the number after the highest backup present: with backup-2 and backup-5 it returns
// backup-6, and with none, or an unreadable work folder, backup-1.
std::string freeBackupName(const WorkPaths& paths) {
  std::vector<FolderEntry> entries;
  listFolder(paths.work, entries);
  uint64_t highest = 0;
  for (const FolderEntry& e : entries) {
    const std::string name(e.name.begin(), e.name.end());
    if (!isBackupName(name)) continue;
    uint64_t n = 0;
    for (size_t i = 7; i < name.size(); ++i) n = n * 10 + uint64_t(name[i] - '0');
    highest = std::max(highest, n);
  }
  return "backup-" + std::to_string(highest + 1);
}

// With no work folder and create false there is nothing to recover, so Ok comes back without a
// lock and release then does nothing. A new work folder is marked hidden. A lock entry that is not
// a file blocks the folder; a lock held elsewhere gives FolderBusy.
SetResult FolderClaim::take(const WorkPaths& paths, bool create) {
  const EntryType work = entryInfo(paths.work).type;
  if (work == EntryType::Missing) {
    if (!create) return SetResult::Ok;
    // Creation may fail because the folder appeared meanwhile; a folder found there is accepted.
    if (!createFolder(paths.work) && entryInfo(paths.work).type != EntryType::Folder) return SetResult::CannotStage;
    setAttributes(paths.work, withPortableAttributes(entryInfo(paths.work).attributes, file_attribute::kHidden,
                                                     file_attribute::kHidden));
  } else if (work != EntryType::Folder) {
    return SetResult::WorkFolderBlocked;
  }
  const EntryType lock = entryInfo(paths.lock).type;
  if (lock != EntryType::Missing && lock != EntryType::File) return SetResult::WorkFolderBlocked;
  if (!lock_.take(paths.lock)) return SetResult::FolderBusy;
  paths_.emplace(paths);
  return SetResult::Ok;
}

// Removes the lock file and, when it is empty, the work folder.
void FolderClaim::release() {
  if (!paths_) return;
  lock_.release();
  deleteEntry(paths_->lock);
  removeEmptyFolder(paths_->work);  // stays when it holds backups
  paths_.reset();
}

void setStepHook(StepHook hook) { stepHook.store(hook); }

void reachedStep(const char* step) {
  if (StepHook hook = stepHook.load()) hook(step);
}

// CreateNew fails when a journal already exists. The work folder is flushed after the data so the
// journal's entry is on the disk as well.
bool Journal::create(const WorkPaths& paths, const CommitPlan& plan) {
  const std::vector<uint8_t> bytes = serialize(plan);
  if (!file_.open(paths.journal, FileMode::CreateNew)) return false;
  if (!file_.write(bytes.data(), bytes.size()) || !file_.flushToDisk()) return false;
  flushFolder(paths.work);
  return true;
}

// Each record is flushed to the disk before mark returns true.
bool Journal::mark(uint32_t tag, uint32_t value) {
  uint8_t record[kRecordSize];
  const uint32_t words[3] = {tag, value, tag ^ value ^ kRecordCheck};
  for (int w = 0; w < 3; ++w)
    for (int i = 0; i < 4; ++i) record[4 * w + i] = uint8_t(words[w] >> (8 * i));
  return file_.write(record, sizeof record) && file_.flushToDisk();
}

// A begun record that cannot be written needs only abandon, since no step has run.
SetResult Journal::commit(const WorkPaths& paths, const CommitPlan& plan, std::string& failedPath) {
  if (!mark(kBegun, 0)) {
    abandon(paths);
    return SetResult::CommitFailed;
  }
  reachedStep("begun");
  std::set<NativePath::String> touched;
  for (size_t i = 0; i < plan.steps.size(); ++i) {
    const Step& s = plan.steps[i];
    reachedStep("step");
    if (!perform(paths, plan, s, touched)) {
      failedPath = s.path;
      // Checked before undoing, while the file that would not move is still in its place.
      const bool inUse = s.kind == StepKind::MoveAway && !canMove(joinPath(paths.root, s.path));
      // Undoes the steps up to and including the failed one, which may be partly done.
      if (!undoAll(paths, plan, i + 1)) return SetResult::RecoveryFailed;
      file_.close();
      // Staging and backup go before the journal, so an interruption here still leaves a journal
      // for recover.
      if (!cleanUpUndone(paths, plan) || !deleteEntry(paths.journal)) return SetResult::RecoveryFailed;
      flushFolder(paths.work);
      removeEmptyFolder(paths.work);
      return inUse ? SetResult::FileInUse : SetResult::CommitFailed;
    }
    reachedStep("moved");
    // The record helps no one if it is lost: the disk tells whether the step was done.
    mark(kDone, uint32_t(i));
    reachedStep("done");
  }
  // The committed record follows the flush of every touched folder. If it cannot be written, a
  // later recover finds no committed record and undoes every step.
  flushAll(touched);
  if (!mark(kCommitted, 0)) return SetResult::CommitFailed;
  reachedStep("committed");
  return SetResult::Ok;
}

// The journal is deleted last, so an interruption during clean-up leaves the committed journal and
// recover repeats the clean-up.
void Journal::finish(const WorkPaths& paths, const CommitPlan& plan) {
  removeTree(paths.staging);
  reachedStep("staging removed");
  if (!plan.keepBackup) {
    removeTree(paths.backup(plan.backupName));
    reachedStep("backup removed");
  }
  file_.close();
  deleteEntry(paths.journal);
  flushFolder(paths.work);
  removeEmptyFolder(paths.work);  // stays when it holds backups
}

// Used before any step has run, so only staging and the journal need to go.
void Journal::abandon(const WorkPaths& paths) {
  removeTree(paths.staging);
  file_.close();
  deleteEntry(paths.journal);
  flushFolder(paths.work);
  removeEmptyFolder(paths.work);
}

// No work folder means nothing to do; without a journal, leftover staging is removed. A journal
// that does not parse is deleted as cut off while written when there is no staging, and fails
// recovery when there is. A committed journal gets its clean-up finished; any other is undone, its
// steps only when begun was recorded.
SetResult recover(const NativePath& root, FolderLook::Recovery& recovery) {
  recovery = FolderLook::Recovery::None;
  const WorkPaths paths(root);
  const EntryType work = entryInfo(paths.work).type;
  if (work == EntryType::Missing) return SetResult::Ok;
  if (work != EntryType::Folder) return SetResult::WorkFolderBlocked;
  const EntryType journal = entryInfo(paths.journal).type;
  const bool staging = entryInfo(paths.staging).type != EntryType::Missing;
  if (journal == EntryType::Missing) {
    // Nothing was begun without a journal: what is staged is left over.
    if (staging && !removeTree(paths.staging)) return SetResult::RecoveryFailed;
    return SetResult::Ok;
  }
  std::vector<uint8_t> bytes;
  {
    BinaryFile file;
    // A journal that cannot be opened gives size -1 and fails like one that is too large.
    const int64_t size = file.open(paths.journal, FileMode::Read) ? file.size() : -1;
    if (size < 0 || uint64_t(size) > kLargestJournal) return SetResult::RecoveryFailed;
    bytes.resize(size_t(size));
    if (file.read(bytes.data(), bytes.size()) != bytes.size()) return SetResult::RecoveryFailed;
  }
  JournalContents contents;
  if (!parse(bytes, contents)) {
    // A journal is complete on the disk before anything is staged: one that
    // is not was cut off while it was written, before anything else.
    if (staging) return SetResult::RecoveryFailed;
    if (!deleteEntry(paths.journal)) return SetResult::RecoveryFailed;
    recovery = FolderLook::Recovery::Undone;
    return SetResult::Ok;
  }
  const CommitPlan& plan = contents.plan;
  if (contents.committed) {
    removeTree(paths.staging);
    if (!plan.keepBackup) removeTree(paths.backup(plan.backupName));
    recovery = FolderLook::Recovery::Finished;
  } else {
    if (contents.begun && !undoAll(paths, plan, plan.steps.size())) return SetResult::RecoveryFailed;
    if (!cleanUpUndone(paths, plan)) return SetResult::RecoveryFailed;
    recovery = FolderLook::Recovery::Undone;
  }
  if (!deleteEntry(paths.journal)) return SetResult::RecoveryFailed;
  flushFolder(paths.work);
  removeEmptyFolder(paths.work);
  return SetResult::Ok;
}

}  // namespace plenvok::set_apply
