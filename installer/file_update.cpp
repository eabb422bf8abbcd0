#include "file_update.h"

#include <string>
#include <system_error>
#include <vector>

#include "common/checksum.h"
#include "common/platform/binary_file.h"
#include "installer_result.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdio>
#endif

namespace plenvok::installer {
namespace fs = std::filesystem;
namespace {

// Copies without ever overwriting an existing file.
bool copyNew(const fs::path& from, const fs::path& to) {
#ifdef _WIN32
  return CopyFileW(from.c_str(), to.c_str(), TRUE) != 0;
#else
  std::error_code error;
  return fs::copy_file(from, to, fs::copy_options::none, error) && !error;
#endif
}

// Puts `replacement` in the place of `original` in one step.
bool replaceAtomically(const fs::path& replacement, const fs::path& original) {
#ifdef _WIN32
  return MoveFileExW(replacement.c_str(), original.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
#else
  return std::rename(replacement.c_str(), original.c_str()) == 0;
#endif
}

bool nameTaken(const fs::path& path) {
  std::error_code error;  // anything but "not found" (also an error) counts as taken
  return fs::symlink_status(path, error).type() != fs::file_type::not_found;
}

std::u16string digitsOf(unsigned n) {
  std::u16string digits;
  for (char c : std::to_string(n)) digits.push_back(char16_t(c));
  return digits;
}

// The first of nameFor(0), nameFor(1), ... that names no existing file.
template <typename NameFor>
fs::path firstFreeName(NameFor nameFor) {
  for (unsigned n = 0;; ++n)
    if (fs::path candidate = nameFor(n); !nameTaken(candidate)) return candidate;
}

}  // namespace

FileCheck checkFile(const fs::path& path, const PatchHeader& header) {
  FileCheck check;
  BinaryFile file(1 << 16);
  if (!file.open(path, FileMode::Read)) return check;
  const int64_t size = file.size();
  if (size < 0) return check;
  check.size = uint64_t(size);
  check.state = FileState::Neither;
  if (check.size != header.sourceSize && check.size != header.targetSize) return check;
  std::vector<uint8_t> buffer(1 << 20);
  uint32_t sum = kChecksumSeed;
  uint64_t total = 0;
  while (const size_t got = file.read(buffer.data(), buffer.size())) {
    sum = adler32Update(sum, buffer.data(), got);
    total += got;
  }
  if (total != check.size) return check;
  check.checksum = sum;
  if (check.size == header.targetSize && sum == header.targetChecksum) check.state = FileState::New;
  else if (check.size == header.sourceSize && sum == header.sourceChecksum) check.state = FileState::Old;
  return check;
}

fs::path temporaryPathFor(const fs::path& original) {
  const std::u16string base = original.u16string();
  return firstFreeName([&](unsigned n) { return fs::path(base + u".new" + (n ? digitsOf(n) : u"")); });
}

fs::path backupPathFor(const fs::path& original) {
  const std::u16string base = original.u16string();
  return firstFreeName([&](unsigned n) { return fs::path(n ? base + u"." + digitsOf(n) + u".bak" : base + u".bak"); });
}

UpdateResult updateInPlace(const fs::path& original, bool keepBackup, const DecodeInto& decode) {
  UpdateResult outcome;
  const fs::path temporary = temporaryPathFor(original);
  auto discard = [&](int result) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    outcome.result = result;
    return outcome;
  };
  const int decoded = decode(original, temporary);
  if (decoded != 0) return discard(decoded);
  if (keepBackup) {
    const fs::path backup = backupPathFor(original);
    if (!copyNew(original, backup)) return discard(kResultBackupFailed);
    outcome.backup = backup;
  }
  if (!replaceAtomically(temporary, original)) {
    if (!outcome.backup.empty()) {  // the original is still there: the copy is not needed
      std::error_code ignored;
      fs::remove(outcome.backup, ignored);
      outcome.backup.clear();
    }
    return discard(kResultReplaceFailed);
  }
  outcome.result = 0;
  return outcome;
}

}  // namespace plenvok::installer
