/*
 * Tells whether a file on disk is an archive's old version, its new version or neither, by size
 * first and then by a checksum of its whole contents, and replaces a file with a decoded version
 * of it. The decoder passed in writes into a fresh, uniquely named file beside the original. Only
 * after it succeeds is a backup name taken, and then replaceFile puts the new file in place. Any
 * failure removes the files made so far.
 */
#include "file_update.h"

#include <string>
#include <system_error>
#include <vector>

#include "common/checksum.h"
#include "common/platform/binary_file.h"
#include "common/platform/file_replace.h"
#include "common/text.h"
#include "installer_result.h"

namespace plenvok::installer {
namespace {

// The digits of std::to_string are ASCII, so widening each char gives the same text in UTF-16.
std::u16string digitsOf(unsigned n) {
  std::u16string digits;
  for (char c : std::to_string(n)) digits.push_back(char16_t(c));
  return digits;
}

// "name.ext" + suffix, then with 1, 2, ... appended.
NativePath createNumbered(const NativePath& original, std::u16string_view suffix) {
  // For "a.dll" and ".new" the generator yields "a.dll.new" for n = 0, then "a.dll.new1",
  // "a.dll.new2", ... for later n.
  const std::u16string base = fromPath(original) + std::u16string(suffix);
  return createUniqueFile([&](unsigned n) { return toPath(base + (n ? digitsOf(n) : u"")); });
}

}  // namespace

// The result stays Missing when the file cannot be opened or has no size. It is Neither when the
// size matches neither version, and then the file is not read at all.
FileCheck checkFile(const NativePath& path, const PatchHeader& header) {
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
  // The file changed length while it was read: it is reported as Neither, with no checksum
  // recorded.
  if (total != check.size) return check;
  check.checksum = sum;
  // The target is tested first, so if both versions had the same size and checksum the file would
  // count as New.
  if (check.size == header.targetSize && sum == header.targetChecksum) check.state = FileState::New;
  else if (check.size == header.sourceSize && sum == header.sourceChecksum) check.state = FileState::Old;
  return check;
}

NativePath createTemporaryFor(const NativePath& original) { return createNumbered(original, u".new"); }

NativePath createUnpackedArchiveFor(const NativePath& original) { return createNumbered(original, u".patch"); }

// The number goes before ".bak": "a.dll.bak", then "a.dll.1.bak", "a.dll.2.bak".
NativePath createBackupFor(const NativePath& original) {
  const std::u16string base = fromPath(original);
  return createUniqueFile(
      [&](unsigned n) { return toPath(n ? base + u"." + digitsOf(n) + u".bak" : base + u".bak"); });
}

UpdateResult updateInPlace(const NativePath& original, bool keepBackup, const DecodeInto& decode) {
  UpdateResult outcome;
  const NativePath temporary = createTemporaryFor(original);
  if (temporary.empty()) {
    outcome.result = -3;  // as when the decoder cannot create its target
    return outcome;
  }
  NativePath backup;
  // The lambda captures `backup` by reference, so it also removes a backup named later on; it
  // returns a copy of `outcome` with its result set.
  auto discard = [&](int result) {
    removeFile(temporary);
    if (!backup.empty()) removeFile(backup);
    outcome.result = result;
    return outcome;
  };
  const int decoded = decode(original, temporary);
  if (decoded != 0) return discard(decoded);
  // The backup name is taken only after a successful decode, so a failed decode never leaves a
  // backup file behind.
  if (keepBackup && (backup = createBackupFor(original)).empty()) return discard(kResultBackupFailed);
  // `backup` is empty here when no backup was asked for.
  if (!replaceFile(temporary, original, backup)) return discard(kResultReplaceFailed);
  outcome.backup = backup;
  outcome.result = 0;
  return outcome;
}

}  // namespace plenvok::installer
