/*
 * Restores an installer's embedded archive into a scratch file beside the file being updated, and
 * keeps only the handle that wrote it. unpack first drops any earlier result, seeks the installer
 * to the payload, creates the scratch file and writes a block header. It then streams the payload
 * through a write callback that checks for cancellation, updates a running checksum and buffers
 * the bytes. A transport payload goes through restoreTransport, which needs the old version of the
 * file; any other kind is unpacked directly. Any status but Ok closes the handle.
 */
#include "unpacked_archive.h"

#include <memory>

#include "common/checksum.h"
#include "common/installer_file.h"
#include "common/payload_unpacker.h"
#include "common/platform/binary_file.h"
#include "common/platform/file_replace.h"
#include "decoder/transport_restore.h"

namespace plenvok::installer {
namespace {

// A record mode that stores no record: the block header says only what it is.
constexpr uint32_t kModeWithoutRecord = 0;

// A transport payload restores the archive with the help of the file being
// updated (its old version). Sets `status` when that file is not the one the
// patch was made from, or cannot be read.
UnpackResult restoreTransport(ByteStream& installer, const InstallerImage& image, const NativePath& oldFile,
                              const UnpackedBytes& out, UnpackedArchive::Status& status) {
  // An old version that cannot be opened counts as the wrong source, not as a damaged installer.
  const std::unique_ptr<SourceInput> source = openSourceFile(oldFile);
  if (!source) {
    status = UnpackedArchive::Status::WrongSource;
    return UnpackResult::Damaged;
  }
  switch (restoreArchive(installer, image.payloadSize, source.get(), out)) {
    case kRestoreOk: return UnpackResult::Ok;
    case kRestoreNoMemory: return UnpackResult::NoMemory;
    case kRestoreCannotWrite: return UnpackResult::CannotWrite;
    case kRestoreCannotReadSource:
    // These set WrongSource while returning Damaged; unpack looks at status before the result, so
    // WrongSource is what the caller sees.
    case kRestoreWrongSource: status = UnpackedArchive::Status::WrongSource; return UnpackResult::Damaged;
    // Any other code, unknown ones included, is taken as a damaged payload.
    default: return UnpackResult::Damaged;
  }
}

}  // namespace

NameFor unpackedArchiveNames(const NativePath& file) { return numberedNames(file, ".patch"); }

UnpackedArchive::~UnpackedArchive() { discard(); }

// handle_ is reset to -1, so the destructor and a later unpack never close the same handle twice.
void UnpackedArchive::discard() {
  if (handle_ != -1) native_file::close(handle_);
  handle_ = -1;
}

// The archive starts right after the block header that unpack writes first.
uint64_t UnpackedArchive::archiveOffset() const { return kInstallerBlockHeaderSize; }

UnpackedArchive::Status UnpackedArchive::unpack(ByteStream& installer, const InstallerImage& image,
                                                const NativePath& besideFile, const std::function<bool()>& cancelled) {
  // An earlier archive is dropped first, so a failed unpack never leaves the previous handle
  // behind.
  discard();
  if (!installer.seek(static_cast<int64_t>(image.payloadOffset))) return Status::Damaged;
  handle_ = createScratchFile(unpackedArchiveNames(besideFile));
  if (handle_ == -1) return Status::CannotWrite;

  Status status = Status::Ok;
  {
    BinaryFile out(1 << 16);
    // Mode 0 with the record's size: a header that stores no record.
    const auto header = blockHeaderBytes(kModeWithoutRecord, image.settings.recordSize);
    if (!out.attach(handle_) || !out.write(header.data(), header.size())) {
      status = Status::CannotWrite;
    } else {
      uint32_t sum = kChecksumSeed;
      bool stopped = false;
      const auto write = [&](const uint8_t* bytes, size_t n) {
        // Sets stopped and returns false, which tells the unpacker to stop; the assignment yields
        // true, and the negation turns it into false.
        if (cancelled && cancelled()) return !(stopped = true);
        // The sum covers only the payload bytes, not the header written before it, so it can be
        // set against the record's patch checksum.
        sum = adler32Update(sum, bytes, n);
        return out.write(bytes, n);
      };
      const UnpackResult result = image.settings.payloadKind == kPayloadTransport
                                      ? restoreTransport(installer, image, besideFile, write, status)
                                      : unpackPayload(installer, image.payloadSize, image.archiveSize, write);
      // The order of the checks matters. Cancellation comes first. Next comes a status set by
      // restoreTransport, where the writer is still closed. Then come write failures, a failing
      // final close included, then memory, then any other result, and last the checksum, which a
      // value of 0xFFFFFFFF skips.
      if (stopped) status = Status::Cancelled;
      else if (status != Status::Ok) (void)out.close();
      else if (result == UnpackResult::CannotWrite || !out.close()) status = Status::CannotWrite;
      else if (result == UnpackResult::NoMemory) status = Status::OutOfMemory;
      else if (result != UnpackResult::Ok) status = Status::Damaged;
      // The installer's file may have changed since it was checked.
      else if (image.settings.patchChecksum != 0xFFFFFFFFu && sum != image.settings.patchChecksum)
        status = Status::Damaged;
    }
  }
  // Every failure closes the scratch file here, so handle() is -1 unless unpack returned Ok.
  if (status != Status::Ok) discard();
  return status;
}

}  // namespace plenvok::installer
