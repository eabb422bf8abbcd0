// Self-extracting installer builder: stub program + block header + settings
// record + patch archive, in one file (layout in common/installer_file.h).
#pragma once
#include <cstdint>
#include <filesystem>
#include <span>

#include "common/installer_file.h"
#include "common/installer_settings.h"

namespace plenvok {

// Results of building an installer.
enum SfxResult : int {
  kSfxOk = 0,
  kSfxStubNotFound = 1,          // no stub resource, or no working buffer
  kSfxStubNotLoaded = 2,
  kSfxStubNotLocked = 3,
  kSfxInstallerNotCreated = 5,   // also: the installer path names an input of the build
  kSfxStubNotWritten = 6,        // also: the patch archive cannot be opened
  kSfxArchiveEmpty = 7,
  kSfxNoCopyBuffer = 8,
  kSfxArchiveNotWritten = 9,
  kSfxRecordNotWritten = 17,
};

struct InstallerStub {
  std::span<const uint8_t> bytes;  // the stub program, byte for byte
  StubWidth width;                 // decides the layout of the stored record
};

// A payload stored in place of the archive: the archive compressed
// (common/installer_file.h), in a file of its own.
struct InstallerPayload {
  uint32_t kind = kPayloadArchive;
  std::filesystem::path file;   // the stored bytes
  uint64_t archiveSize = 0;     // the archive they restore
  uint32_t archiveChecksum = 0;
};

// Size of the chunks in which the archive is copied (and progress reported).
inline constexpr size_t kSfxCopyChunk = 65531;

// Writes the installer named by settings.installerPath from the stub, the
// record and the archive named by settings.patchPath, and fills in the
// record's stub checksum and size, record size, mode, record checksum and
// patch checksum. The installer path may name neither the archive nor any of
// `protectedFiles`; such a build is refused before anything is created.
//
// With a `payload`, its file is stored in place of the archive and the record
// says so: payload kind and lengths, and the archive's checksum as the patch
// checksum. So is a compressed patch (common/transport_format.h) named as
// the archive: as a transport payload. Otherwise the record says that the
// archive itself follows (payload fields 0, whatever the caller set).
//
// The block header's two magic words are written last, once everything else
// is in the file, so an installer left behind by a failed build is never
// taken for a working one.
int buildInstaller(InstallerSettings& settings, uint32_t mode, const InstallerStub& stub,
                   std::span<const std::filesystem::path> protectedFiles = {},
                   const InstallerPayload* payload = nullptr);

}  // namespace plenvok
