// Updating a file in place without ever losing it: the new version is built
// in a temporary file beside the original and only takes the original's
// place, in one atomic rename, once it is complete and verified.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>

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
FileCheck checkFile(const std::filesystem::path& file, const PatchHeader& header);

// "name.ext.new" beside the original, or "name.ext.new1", ... whichever does not exist.
std::filesystem::path temporaryPathFor(const std::filesystem::path& original);
// "name.ext.bak", or "name.ext.1.bak", ... whichever does not exist.
std::filesystem::path backupPathFor(const std::filesystem::path& original);

// Rebuilds `source` into a file beside it and returns the decoder's result.
using DecodeInto = std::function<int(const std::filesystem::path& source, const std::filesystem::path& target)>;

struct UpdateResult {
  int result = 0;                 // 0, the decoder's result, or kResultBackupFailed / kResultReplaceFailed
  std::filesystem::path backup;   // the backup copy made, if any
};

// Decodes into a temporary file and replaces `original` with it when the
// decoder returns 0, first keeping a backup copy when asked to. On any
// failure the original stays as it was and the temporary file is removed.
UpdateResult updateInPlace(const std::filesystem::path& original, bool keepBackup, const DecodeInto& decode);

}  // namespace plenvok::installer
