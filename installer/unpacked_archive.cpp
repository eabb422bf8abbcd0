#include "unpacked_archive.h"

#include "common/checksum.h"
#include "common/installer_file.h"
#include "common/payload_unpacker.h"
#include "common/platform/binary_file.h"
#include "common/platform/file_replace.h"
#include "file_update.h"

namespace plenvok::installer {
namespace {

// A record mode that stores no record: the block header says only what it is.
constexpr uint32_t kModeWithoutRecord = 0;

}  // namespace

UnpackedArchive::~UnpackedArchive() { discard(); }

void UnpackedArchive::discard() {
  if (!path_.empty()) removeFile(path_);
  path_ = NativePath();
}

uint64_t UnpackedArchive::archiveOffset() const { return kInstallerBlockHeaderSize; }

UnpackedArchive::Status UnpackedArchive::unpack(const NativePath& installerFile, const InstallerImage& image,
                                                const NativePath& besideFile) {
  discard();
  BinaryFile installer(1 << 16);
  if (!installer.open(installerFile, FileMode::Read) || !installer.seek(static_cast<int64_t>(image.payloadOffset)))
    return Status::Damaged;
  path_ = createUnpackedArchiveFor(besideFile);
  if (path_.empty()) return Status::CannotWrite;

  Status status = Status::Ok;
  {
    BinaryFile out(1 << 16);
    const auto header = blockHeaderBytes(kModeWithoutRecord, image.settings.recordSize);
    if (!out.open(path_, FileMode::CreateReadWrite) || !out.write(header.data(), header.size())) {
      status = Status::CannotWrite;
    } else {
      uint32_t sum = kChecksumSeed;
      const UnpackResult result = unpackPayload(installer, image.payloadSize, image.archiveSize,
                                                [&](const uint8_t* bytes, size_t n) {
                                                  sum = adler32Update(sum, bytes, n);
                                                  return out.write(bytes, n);
                                                });
      if (result == UnpackResult::CannotWrite || !out.close()) status = Status::CannotWrite;
      else if (result == UnpackResult::NoMemory) status = Status::OutOfMemory;
      else if (result != UnpackResult::Ok) status = Status::Damaged;
      // The installer's file may have changed since it was checked.
      else if (image.settings.patchChecksum != 0xFFFFFFFFu && sum != image.settings.patchChecksum)
        status = Status::Damaged;
    }
  }
  if (status != Status::Ok) discard();
  return status;
}

}  // namespace plenvok::installer
