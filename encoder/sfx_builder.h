// Self-extracting installer builder: stub program + block header + settings
// record + patch archive, in one file (layout in common/installer_file.h).
#pragma once
#include <cstdint>
#include <filesystem>
#include <span>

#include "common/installer_file.h"
#include "common/installer_settings.h"
#include "plenvok_encode.h"

namespace plenvok {

struct InstallerStub {
  std::span<const uint8_t> bytes;  // the stub program, byte for byte
  StubWidth width;                 // decides the layout of the stored record
};

// A payload stored in place of the archive: the archive compressed
// (common/installer_file.h), in a file of its own, read through its handle.
struct InstallerPayload {
  uint32_t kind = kPayloadArchive;
  intptr_t file = -1;           // the stored bytes, from the file's start
  uint64_t archiveSize = 0;     // the archive they restore
  uint32_t archiveChecksum = 0;
};

// Size of the chunks in which the archive is copied (and progress reported).
inline constexpr size_t kSfxCopyChunk = 65531;

// Writes the installer named by settings.installerPath from the stub, the
// record and the archive named by settings.patchPath, and fills in the
// record's stub checksum and size, record size, mode, record checksum and
// patch checksum. The installer path may name neither the archive nor any of
// `protectedFiles`, nor anything but a regular file; such a build is refused
// before anything is created.
//
// The installer is built beside its name (INSTALLER.part), read back through
// the handle it was written through, and only then takes its name: a build
// that fails leaves an existing installer as it was and nothing beside it.
// The record it carries holds only what the installer program reads: the
// builder's paths and the caller's pointers are left out (the installer path
// is reduced to its file name), and the record checksum returned is that
// of the record as stored.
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
