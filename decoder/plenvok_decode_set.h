// Plenvok decoder: patch sets (made by encoder/plenvok_encode_set.h; file
// format: docs/patch-set-format.md). A set updates a whole folder, from any
// of the old versions it knows, all or nothing.
//
// Applying in place:
//   1. First look: every path the set names is looked at; each must be at one
//      of the set's old versions or already at the new one (files are
//      compared by size and checksum), or nothing is written and the job
//      ends with the list of what matches nothing. Files the set does not
//      name are never touched.
//   2. The free space is checked.
//   3. Every new or changed file is built into FOLDER/.plenvok/staging,
//      flushed and checked against its checksum.
//   4. The commit follows a journal (FOLDER/.plenvok/journal, flushed before
//      each step): the files replaced or removed move into a backup folder
//      FOLDER/.plenvok/backup-N, the new ones move into place. If a step
//      fails, every step done is undone.
//   5. If the process ends in the middle (killed, power lost), the next
//      look at the folder (lookAtFolder, applyPatchSet) finds the journal and
//      finishes the commit or undoes it: the folder ends entirely at the old
//      or entirely at the new version.
// One process at a time updates (or repairs) a folder: it holds the lock
// file FOLDER/.plenvok/lock; another gets FolderBusy and changes nothing.
// Applying into a new folder builds the whole new version beside it and
// gives it the folder's name once it is complete; the old folder is only read.
//
// Paths, counts and sizes read from a set are checked before use: a set
// never makes Plenvok read or write outside the folders it was given, and
// links or junctions inside them are never followed.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/patch_set_result.h"
#include "common/platform/native_path.h"

namespace plenvok {

// A file or folder as found or as a version of the set has it.
struct SetEntry {
  enum class Kind : uint8_t { Absent, File, Folder, Link, Other, Unreadable };
  Kind kind = Kind::Absent;
  uint64_t size = 0;
  uint32_t checksum = 0;
  bool checksumKnown = false;  // found files: only read where the size matched a version's
};

// What a set holds, without a folder.
struct SetSummary {
  struct Version {
    std::string label;
    uint32_t files = 0, folders = 0;
    // How the new version is made from this one:
    uint32_t unchanged = 0, patched = 0, copied = 0, stored = 0, added = 0, removed = 0;
  };
  uint16_t formatVersion = 0;
  bool compressed = false;
  std::vector<Version> versions;  // the old ones, then the new one (its counts are 0)
  uint32_t archiveMembers = 0, storedMembers = 0;
  uint64_t membersSize = 0, membersStoredSize = 0, setSize = 0;
  bool membersIntact = false;  // the stored members' checksum holds
};

// What a set would do to a folder, or why it cannot.
struct FolderLook {
  enum class Change : uint8_t {
    Build,         // a file made new (changed, or added where there was none)
    Remove,        // a file the new version does not have
    CreateFolder,
    RemoveFolder,
    // Why the set cannot apply:
    NoMatch,       // matches no version (`expected` lists what the set knows)
    Link,          // a link or junction, never followed
    Unreadable,
    InTheWay,      // a folder that must give way to a file holds files the set does not name
    NoSource,      // a file can be made from no file there is
    InUse,         // held open by another program
  };
  struct Item {
    std::string path;  // relative, '/' between names
    Change change;
    SetEntry found;
    std::vector<std::pair<uint32_t, SetEntry>> expected;  // (version, entry) for NoMatch: every version's
  };
  bool applies = false;    // nothing in the way
  bool upToDate = false;   // applies, and there is nothing to do
  // The versions the folder is wholly at (several where they do not differ
  // in what the set names); empty for a folder of mixed versions.
  std::vector<uint32_t> versions;
  std::vector<Item> items;  // changes when it applies, otherwise the problems
  uint64_t bytesToWrite = 0;
  uint64_t freeSpace = 0;
  // An interrupted update that this look found and completed or undid.
  enum class Recovery : uint8_t { None, Finished, Undone } recovery = Recovery::None;
  // After an update in place that kept them: where the replaced and removed
  // files are, relative to the folder.
  std::string backupFolder;
};

struct SetApplyProgress {
  uint64_t done = 0;
  uint64_t total = 0;
};

struct SetApplyJob {
  NativePath set;
  // A set inside a larger file (an installer): where it lies, and its size
  // (0: to the end of the file).
  uint64_t setOffset = 0, setSize = 0;
  NativePath folder;     // the folder to update (in place), or the old version to read
  NativePath newFolder;  // empty: update `folder` in place; else build the new version here
  bool keepBackup = true;  // in place: the replaced and removed files stay in .plenvok/backup-N
  bool replaceNewFolder = false;  // `newFolder` may exist: it is replaced as a whole
  // Called on the caller's thread now and then; false cancels the job (until
  // the commit starts; after that it runs to the end).
  std::function<bool(const SetApplyProgress&)> progress;
};

// What the set holds; `problem` may say more when it is damaged.
SetResult describePatchSet(const NativePath& set, SetSummary& summary, std::string& problem);

// What the set would do to the folder (first finishing or undoing an update
// of it that was interrupted). Ok when the look could be taken; whether the
// set applies is in `look`.
SetResult lookAtFolder(const NativePath& set, const NativePath& folder, FolderLook& look, std::string& problem);

// Applies the set; `look` tells what was found (the problems, when the
// result is NoMatchingVersion, LinkInFolder or FileInUse).
SetResult applyPatchSet(const SetApplyJob& job, FolderLook& look, std::string& problem);

}  // namespace plenvok
