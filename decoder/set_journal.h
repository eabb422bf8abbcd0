// The commit of an update in place, and its journal.
//
// Everything an update keeps lies in the folder's work folder (.plenvok):
//   journal     the plan of the commit, then a record per step done
//   staging/    the new files, built and checked, named by number
//   backup-N/   the files replaced or removed, at their relative paths
// The plan is on the disk before the first new file is built; the journal
// is flushed before each step. Each step is one move or one folder made or
// removed, so that whether it happened can be seen afterwards on the disk;
// undoing steps is therefore safe to repeat, and an update that was cut off
// anywhere is finished (once every step is done) or undone by recover().
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/patch_set_result.h"
#include "common/platform/binary_file.h"
#include "common/platform/folder.h"
#include "plenvok_decode_set.h"

namespace plenvok::set_apply {

enum class StepKind : uint8_t {
  MoveAway = 1,      // FOLDER/path -> backup/path
  RemoveFolder = 2,  // FOLDER/path, empty by then
  CreateFolder = 3,  // FOLDER/path
  MoveIn = 4,        // staging/staged -> FOLDER/path
};

struct Step {
  StepKind kind = StepKind::MoveAway;
  std::string path;  // relative, in the set's normal form
  uint32_t staged = 0;
};

struct CommitPlan {
  bool keepBackup = true;
  std::string backupName;  // "backup-N"
  std::vector<Step> steps;
};

// Where things lie inside the folder being updated.
struct WorkPaths {
  explicit WorkPaths(const NativePath& root);
  NativePath root, work, journal, staging, lock;
  NativePath staged(uint32_t n) const;
  NativePath backup(const std::string& name) const;
};

// The first free backup name in the work folder.
std::string freeBackupName(const WorkPaths& paths);

class Journal {
 public:
  // Creates the journal (nothing may have its name) holding the plan, on the disk.
  bool create(const WorkPaths& paths, const CommitPlan& plan);
  // Runs the plan's steps, each recorded in the journal as it is done, then
  // marks the commit complete. When a step fails, the steps done are undone
  // (CommitFailed, or FileInUse when the file is held open elsewhere); when
  // that fails too the journal stays for recover() (RecoveryFailed).
  // `failedPath` names the path of the failing step.
  SetResult commit(const WorkPaths& paths, const CommitPlan& plan, std::string& failedPath);
  // Removes the staging folder, the journal and, unless kept, the backups.
  void finish(const WorkPaths& paths, const CommitPlan& plan);
  // Gives up an update before its commit began: staging and journal go.
  void abandon(const WorkPaths& paths);

 private:
  bool mark(uint32_t tag, uint32_t value);
  BinaryFile file_;
};

// Takes the folder for one job (an update, or a look that may repair it):
// locks the work folder's lock file, creating the work folder first when
// `create` (else a folder without one needs no lock). FolderBusy when
// another process has it. release() gives it up and takes away what is
// left of the work folder when nothing else is in it.
class FolderClaim {
 public:
  SetResult take(const WorkPaths& paths, bool create);
  void release();
  ~FolderClaim() { release(); }

 private:
  FileLock lock_;
  std::optional<WorkPaths> paths_;  // while held
};

// Finds an interrupted update of `root` and finishes or undoes it. The
// caller holds the folder (FolderClaim).
SetResult recover(const NativePath& root, FolderLook::Recovery& recovery);

// A test build's hook: called at each step of an update by name, so that a
// test can end the process there.
using StepHook = void (*)(const char* step);
void setStepHook(StepHook hook);
void reachedStep(const char* step);

}  // namespace plenvok::set_apply
