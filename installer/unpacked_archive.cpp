#include "unpacked_archive.h"

#include "common/checksum.h"
#include "common/installer_file.h"
#include "common/payload_unpacker.h"
#include "common/platform/binary_file.h"
#include "common/platform/file_replace.h"

namespace plenvok::installer {
namespace {

// A record mode that stores no record: the block header says only what it is.
constexpr uint32_t kModeWithoutRecord = 0;

}  // namespace

NameFor unpackedArchiveNames(const NativePath& file) { return numberedNames(file, ".patch"); }

UnpackedArchive::~UnpackedArchive() { discard(); }

void UnpackedArchive::discard() {
  if (handle_ != -1) native_file::close(handle_);
  handle_ = -1;
}

uint64_t UnpackedArchive::archiveOffset() const { return kInstallerBlockHeaderSize; }

UnpackedArchive::Status UnpackedArchive::unpack(ByteStream& installer, const InstallerImage& image,
                                                const NativePath& besideFile, const std::function<bool()>& cancelled) {
  discard();
  if (!installer.seek(static_cast<int64_t>(image.payloadOffset))) return Status::Damaged;
  handle_ = createScratchFile(unpackedArchiveNames(besideFile));
  if (handle_ == -1) return Status::CannotWrite;

  Status status = Status::Ok;
  {
    BinaryFile out(1 << 16);
    const auto header = blockHeaderBytes(kModeWithoutRecord, image.settings.recordSize);
    if (!out.attach(handle_) || !out.write(header.data(), header.size())) {
      status = Status::CannotWrite;
    } else {
      uint32_t sum = kChecksumSeed;
      bool stopped = false;
      const UnpackResult result = unpackPayload(installer, image.payloadSize, image.archiveSize,
                                                [&](const uint8_t* bytes, size_t n) {
                                                  if (cancelled && cancelled()) return !(stopped = true);
                                                  sum = adler32Update(sum, bytes, n);
                                                  return out.write(bytes, n);
                                                });
      if (stopped) status = Status::Cancelled;
      else if (result == UnpackResult::CannotWrite || !out.close()) status = Status::CannotWrite;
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
