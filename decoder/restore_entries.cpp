// The entries that restore an archive from a compressed patch
// (transport_restore.h).
#include <memory>

#include "common/platform/binary_file.h"
#include "common/platform/file_identity.h"
#include "common/platform/file_replace.h"
#include "common/text.h"
#include "plenvok_decode.h"
#include "source_target.h"
#include "transport_restore.h"

using namespace plenvok;

namespace {

// Restores the archive from the compressed patch in `in` (its whole length)
// into `out`, with the old file at `sourcePath`.
int32_t restoreInto(BinaryFile& in, const NativePath& sourcePath, BinaryFile& out) {
  // A negative size means the compressed patch's length could not be read, so nothing else is
  // tried.
  const int64_t storedSize = in.size();
  if (storedSize < 0) return kRestoreCannotRead;
  const std::unique_ptr<SourceInput> old = openSourceFile(sourcePath);
  if (!old) return kRestoreCannotReadSource;
  // Each restored chunk goes straight to `out.write`, and the lambda hands its result back to
  // `restoreArchive`.
  const RestoreResult result = restoreArchive(in, uint64_t(storedSize), old.get(),
                                              [&](const uint8_t* bytes, size_t n) { return out.write(bytes, n); });
  // Closing flushes what `out` still buffers. A failed close turns only a successful restore into
  // kRestoreCannotWrite; an earlier failure keeps its own result.
  if (!out.close() && result == kRestoreOk) return kRestoreCannotWrite;
  return result;
}

}  // namespace

RestoreResult plenvok::checkCompressedPatch(ByteStream& in, uint64_t storedSize) {
  // No old file and no writer are passed, so the patch is only checked and nothing is written.
  return restoreArchive(in, storedSize, nullptr, {});
}

extern "C" int32_t PlenvokDecodeRestoreArchive(const char16_t* compressedPath, const char16_t* sourcePath,
                                               const char16_t* archivePath) {
  // Each null or empty path yields the result for the input it names, checked in this order.
  if (!compressedPath || !*compressedPath) return kRestoreCannotRead;
  if (!sourcePath || !*sourcePath) return kRestoreCannotReadSource;
  if (!archivePath || !*archivePath) return kRestoreCannotWrite;
  const NativePath compressed = toPath(compressedPath), source = toPath(sourcePath), archive = toPath(archivePath);
  // Refused before anything is opened: a name held by something other than a regular file, or one
  // that is the compressed patch or the old file.
  if (nameState(archive) == NameState::Other || sameFile(archive, compressed) || sameFile(archive, source))
    return kRestoreCannotWrite;
  BinaryFile in(size_t(1) << 16);
  if (!in.open(compressed, FileMode::Read)) return kRestoreCannotRead;

  // Written beside, and given the name only once complete and verified.
  NewFile file;
  BinaryFile out(size_t(1) << 20);
  // The `.part` file is created beside the archive's name, and `out` writes into its handle.
  if (!file.create(numberedNames(archive, ".part")) || !out.attach(file.handle())) return kRestoreCannotWrite;
  const int32_t result = restoreInto(in, source, out);
  if (result != kRestoreOk) return result;
  // Any placement other than Placed is reported as a write failure.
  return file.place(archive, ExistingFile::Replace) == PlaceResult::Placed ? kRestoreOk : kRestoreCannotWrite;
}

extern "C" int32_t PlenvokDecodeRestoreArchiveFromFile(intptr_t compressedFile, const char16_t* sourcePath,
                                                       intptr_t archiveFile) {
  if (!sourcePath || !*sourcePath) return kRestoreCannotReadSource;
  BinaryFile in(size_t(1) << 16), out(size_t(1) << 20);
  // A handle of -1 is refused before attaching.
  if (compressedFile == -1 || !in.attach(compressedFile)) return kRestoreCannotRead;
  if (archiveFile == -1 || !out.attach(archiveFile)) return kRestoreCannotWrite;
  // Unlike the path entry, nothing is named or placed here: the archive goes straight into the
  // caller's handle.
  return restoreInto(in, toPath(sourcePath), out);
}
