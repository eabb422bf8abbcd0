// The entries that restore an archive from a compressed patch
// (transport_restore.h).
#include <memory>
#include <string>

#include "common/platform/binary_file.h"
#include "common/platform/file_identity.h"
#include "common/platform/file_replace.h"
#include "common/text.h"
#include "plenvok_decode.h"
#include "source_target.h"
#include "transport_restore.h"

using namespace plenvok;

extern "C" int32_t PlenvokDecodeRestoreArchive(const char16_t* compressedPath, const char16_t* sourcePath,
                                               const char16_t* archivePath) {
  if (!compressedPath || !*compressedPath) return kRestoreCannotRead;
  if (!sourcePath || !*sourcePath) return kRestoreCannotReadSource;
  if (!archivePath || !*archivePath) return kRestoreCannotWrite;
  const NativePath compressed = toPath(compressedPath), source = toPath(sourcePath), archive = toPath(archivePath);
  if (sameFile(archive, compressed) || sameFile(archive, source)) return kRestoreCannotWrite;
  BinaryFile in(size_t(1) << 16);
  if (!in.open(compressed, FileMode::Read)) return kRestoreCannotRead;
  const int64_t storedSize = in.size();
  if (storedSize < 0) return kRestoreCannotRead;
  const std::unique_ptr<SourceInput> old = openSourceFile(source);
  if (!old) return kRestoreCannotReadSource;

  // Written beside, and given the name only once complete and verified.
  const NativePath partial = createFileBeside(archive, ".part");
  if (partial.empty()) return kRestoreCannotWrite;
  PlenvokRestoreResult result;
  {
    BinaryFile out(size_t(1) << 20);
    if (!out.open(partial, FileMode::CreateReadWrite)) {
      result = kRestoreCannotWrite;
    } else {
      result = restoreArchive(in, uint64_t(storedSize), old.get(),
                              [&](const uint8_t* bytes, size_t n) { return out.write(bytes, n); });
      if (!out.close() && result == kRestoreOk) result = kRestoreCannotWrite;
    }
  }
  if (result == kRestoreOk && !replaceFile(partial, archive)) result = kRestoreCannotWrite;
  if (result != kRestoreOk) removeFile(partial);
  return result;
}

extern "C" const char16_t* PlenvokDecodeRestoreResultText(int32_t result) {
  switch (result) {
    case kRestoreOk: return u"The archive was restored and verified.";
    case kRestoreCannotRead: return u"The compressed patch cannot be read.";
    case kRestoreNotCompressed: return u"The file is not a compressed patch.";
    case kRestoreNeedsNewerDecoder: return u"The compressed patch was made by a newer version of Plenvok.";
    case kRestoreDamaged: return u"The compressed patch is damaged: it does not restore its archive.";
    case kRestoreCannotReadSource: return u"The old file cannot be read.";
    case kRestoreWrongSource: return u"The old file is not the one the patch was made from.";
    case kRestoreNoMemory: return u"There is not enough memory to restore the compressed patch.";
    case kRestoreCannotWrite:
      return u"The archive cannot be written (is the folder writable, is the disk full, or does it name one of the "
             u"inputs?).";
  }
  return u"Unknown result.";
}
