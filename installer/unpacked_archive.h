// The archive of a compressed installer, restored into a file beside the
// file being updated, where the decoder reads it as it reads an installer:
// behind a block header (one without record), at a non-zero offset. The file
// is never opened by name and never outlives this object, whatever ends the
// process (file_replace.h's scratch files): the decoder reads it through the
// handle that wrote it, so nothing can take its place between the check of
// its checksum and the update.
#pragma once
#include <cstdint>
#include <functional>

#include "common/byte_stream.h"
#include "common/platform/file_replace.h"
#include "common/platform/native_path.h"
#include "common/installer_image.h"

namespace plenvok::installer {

class UnpackedArchive {
 public:
  enum class Status {
    Ok,
    CannotWrite,  // no file could be created or filled beside (folder not writable, disk full)
    OutOfMemory,
    Damaged,      // the payload no longer restores the archive the record describes
    Cancelled,    // `cancelled` said so
    WrongSource,  // a transport payload: the file beside is not the old version (or cannot be read)
  };

  UnpackedArchive() = default;
  ~UnpackedArchive();
  UnpackedArchive(const UnpackedArchive&) = delete;
  UnpackedArchive& operator=(const UnpackedArchive&) = delete;

  // Restores the archive of `image` (read from `installer`) into a new file
  // beside `besideFile` (NAME.patch while it exists, where the platform
  // gives it a name at all) and checks it against the record's patch
  // checksum. A transport payload is restored with the help of
  // `besideFile`, the old version of the file. `cancelled` (may be null) is
  // asked as the work goes on.
  Status unpack(ByteStream& installer, const InstallerImage& image, const NativePath& besideFile,
                const std::function<bool()>& cancelled = {});

  // The restored archive's handle (-1 before a successful unpack).
  intptr_t handle() const { return handle_; }
  uint64_t archiveOffset() const;

 private:
  void discard();
  intptr_t handle_ = -1;
};

// The names the restored archive is created under: "NAME.patch", "NAME.patch1", ...
NameFor unpackedArchiveNames(const NativePath& file);

}  // namespace plenvok::installer
