// Reading an installer's file as the installer program reads itself: the
// stub program, the block header, the settings record behind it and the
// patch archive at the end (stored as it is, or compressed), all verified.
// The installer program checks its own file so before it touches any other;
// the command-line tool describes installers and checks those it builds.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "byte_stream.h"
#include "installer_file.h"
#include "installer_settings.h"
#include "platform/native_path.h"

namespace plenvok {

enum class ImageStatus {
  Ok,
  CannotRead,       // the file cannot be opened or read
  NoSettings,       // no block header behind the program: not an installer, or an unfinished one
  UnknownMode,      // the block carries no settings record (or one of another width), or an unknown payload
  RecordDamaged,    // the record's checksum or fixed words do not match
  ProgramDamaged,   // the stub program's checksum or size do not match the record
  ArchiveDamaged,   // the archive is missing, truncated or its checksum does not match
  OutOfMemory,      // a compressed archive cannot be checked for want of memory
};

// The archive's first bytes, which hold its header, kept while the archive is verified.
inline constexpr size_t kArchiveHeadBytes = 8192;

struct InstallerImage {
  InstallerSettings settings{};  // as stored, unscrambled; pointer fields null
  uint64_t stubSize = 0;
  uint64_t payloadOffset = 0;  // where the payload starts in the file
  uint64_t payloadSize = 0;    // bytes stored there
  bool compressed = false;     // an LZMA or transport payload: the archive must be restored before decoding
  uint64_t archiveSize = 0;    // the archive's own size (the payload's, unless compressed)
  std::vector<uint8_t> archiveHead;  // the archive's first bytes (up to kArchiveHeadBytes)
};

// How much of a compressed archive readInstallerImage restores: all of it,
// checking its lengths and checksum, or only its head, when the caller
// restores the whole archive itself and checks it then (UnpackedArchive), so
// that an update restores it once. A stored archive is always checked whole.
// Of a transport payload, either way, only its head and the archive header
// it carries: the rest needs the decoder (checkCompressedPatch), and the
// archive itself the file being updated.
enum class ArchiveCheck { Whole, HeadOnly };

// Reads and verifies the installer file. `width` is the layout of its record:
// an installer program reads its own width.
ImageStatus readInstallerImage(const NativePath& file, InstallerImage& image,
                               StubWidth width = kNativeStubWidth, ArchiveCheck check = ArchiveCheck::Whole);
// The same, from a file already open (`fileSize` bytes): an installer
// program holds its own file from this check to the end of the update.
ImageStatus readInstallerImage(ByteStream& file, int64_t fileSize, InstallerImage& image,
                               StubWidth width = kNativeStubWidth, ArchiveCheck check = ArchiveCheck::Whole);

// A sentence for the user about a status other than Ok.
const char16_t* imageStatusText(ImageStatus status);

}  // namespace plenvok
