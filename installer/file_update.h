// Updating a file in place without ever losing it: the new version is built
// in a temporary file beside the original and only takes the original's
// place, in one atomic rename, once it is complete and verified.
#pragma once
#include <cstdint>
#include <functional>

#include "common/platform/native_path.h"
#include "common/patch_format.h"

namespace plenvok::installer {

// What a file on disk is with respect to an archive.
enum class FileState { Old, New, Neither, Missing };

struct FileCheck {
  FileState state = FileState::Missing;
  uint64_t size = 0;
  uint32_t checksum = 0;  // computed only when the size matches one of the versions
};

// Compares the file's size and checksum with the archive's source and target.
FileCheck checkFile(const NativePath& file, const PatchHeader& header);

// Creates "name.ext.new" beside the original, or "name.ext.new1", ...
// whichever does not exist yet; empty path when none could be created.
NativePath createTemporaryFor(const NativePath& original);
// The same for "name.ext.patch", "name.ext.patch1", ...: the archive of a
// compressed installer, restored for the decoder.
NativePath createUnpackedArchiveFor(const NativePath& original);
// The same for "name.ext.bak", "name.ext.1.bak", ...
NativePath createBackupFor(const NativePath& original);

// Rebuilds `source` into a file beside it and returns the decoder's result.
using DecodeInto = std::function<int(const NativePath& source, const NativePath& target)>;

struct UpdateResult {
  // 0, the decoder's result (-3 also: no temporary file could be created),
  // or kResultBackupFailed / kResultReplaceFailed.
  int result = 0;
  NativePath backup;   // the backup copy made, if any
};

// Decodes into a temporary file and replaces `original` with it when the
// decoder returns 0, keeping the original as a backup when asked to. The
// updated file keeps the original's attributes. On any failure the original
// stays as it was and the files made on the way are removed.
UpdateResult updateInPlace(const NativePath& original, bool keepBackup, const DecodeInto& decode);

}  // namespace plenvok::installer
