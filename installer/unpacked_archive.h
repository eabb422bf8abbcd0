// The archive of a compressed installer, restored into a temporary file
// beside the file being updated, where the decoder reads it as it reads an
// installer: behind a block header (one without record), at a non-zero
// offset. The temporary file goes when this object goes, whatever happened.
#pragma once
#include <cstdint>

#include "common/platform/native_path.h"
#include "installer_image.h"

namespace plenvok::installer {

class UnpackedArchive {
 public:
  enum class Status {
    Ok,
    CannotWrite,  // no temporary file could be created or filled (folder not writable, disk full)
    OutOfMemory,
    Damaged,      // the payload no longer restores the archive the record describes
    WrongSource,  // a transport payload: the file beside is not the old version (or cannot be read)
  };

  UnpackedArchive() = default;
  ~UnpackedArchive();
  UnpackedArchive(const UnpackedArchive&) = delete;
  UnpackedArchive& operator=(const UnpackedArchive&) = delete;

  // Restores the archive of `image` (read from `installerFile`) into a new
  // file named after `besideFile` (createUnpackedArchiveFor)
  // and checks it against the record's patch checksum. A transport payload
  // is restored with the help of `besideFile`, the old version of the file.
  // On failure no file is left behind.
  Status unpack(const NativePath& installerFile, const InstallerImage& image, const NativePath& besideFile);

  const NativePath& path() const { return path_; }
  uint64_t archiveOffset() const;

 private:
  void discard();
  NativePath path_;
};

}  // namespace plenvok::installer
