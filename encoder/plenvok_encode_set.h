// Plenvok encoder: patch sets. A set holds a whole folder's new version and
// how to make it from each of several old versions of the folder (file
// format: docs/patch-set-format.md; applying one: decoder/plenvok_decode_set.h).
//
// For every file of the new version and each old version the set says: the
// old file is already the new one, or copy another old file (the file only
// moved), or decode a member archive (a patch in the single-file format)
// against the old file, or take a stored member (a file added, or one whose
// patch would not be smaller). Identical members are stored once; members
// are LZMA-coded together.
//
// Members are encoded side by side on all processors and streamed into the
// set as they are done; memory stays near what one member needs per thread
// whatever the folders' size. The set appears under its name only once it
// is complete; a failed or cancelled job leaves nothing behind.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/patch_set_result.h"
#include "common/platform/native_path.h"

namespace plenvok {

// How far a job has come, in bytes of work (files read, targets encoded,
// stored files packed): `done` grows to `total`.
struct SetEncodeProgress {
  uint64_t done = 0;
  uint64_t total = 0;
};

struct SetEncodeJob {
  std::vector<NativePath> oldFolders;  // one or more (at most 32)
  std::vector<std::string> oldLabels;  // optional version labels (UTF-8): none, or one per old folder
  NativePath newFolder;
  std::string newLabel;
  NativePath output;  // the set file; replaced if it exists
  uint8_t engine = 0;  // 0 standard, else Thalvex (see EncodeJobParams)
  uint8_t level = 4;
  unsigned threads = 0;  // members encoded at once; 0: one per processor
  bool compress = true;  // LZMA-code the members and the table
  bool best = false;     // slower LZMA settings: a few percent smaller, about three times the time
  // Called on the caller's thread a few times a second; false cancels the job.
  std::function<bool(const SetEncodeProgress&)> progress;
};

// What a finished job made, or where a failed one stopped.
struct SetEncodeSummary {
  struct Version {
    std::string label;
    uint32_t unchanged = 0, patched = 0, copied = 0, stored = 0, removed = 0;
  };
  std::vector<Version> oldVersions;
  uint32_t newFiles = 0, newFolders = 0;
  uint32_t archiveMembers = 0, storedMembers = 0;
  uint64_t membersSize = 0;  // unpacked
  uint64_t setSize = 0;
  // On failure: the file or folder concerned (as given, or relative to the
  // folder it lies in) and what is wrong with it, where that is known.
  std::string failedPath;
  std::string failure;
};

SetResult encodePatchSet(const SetEncodeJob& job, SetEncodeSummary& summary);

}  // namespace plenvok
