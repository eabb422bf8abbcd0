/*
 * Reads and verifies the layout of an installer's own file: a PE program, then a block header, a
 * settings record and the archive up to the end of the file. The program's end comes from its
 * headers, read in a single probe. The record is checked against the block header, its magic
 * values and its checksum, and then the program is checked against the record's checksum and size.
 * Last, the archive is checked against its checksum, unless that checksum is all ones. The first
 * failing check chooses the returned status, and on success image holds the settings and the
 * archive's offset and size.
 */
#include "installer_image.h"

#include <algorithm>
#include <vector>

#include "common/checksum.h"
#include "common/platform/binary_file.h"

namespace plenvok::installer {
namespace {

// PE headers and the section table fit well within this many bytes.
constexpr size_t kHeaderProbe = 64 * 1024;
// Reads go in pieces of at most 1 MiB, whatever the length of the range.
constexpr size_t kChunk = 1 << 20;

// Checksum of `length` bytes from the file's current position; false if the
// file ends early.
bool checksumRange(BinaryFile& file, uint64_t length, uint32_t& sum) {
  // The buffer is never larger than the range, so a 100-byte range allocates 100 bytes; a length
  // of zero returns true without reading.
  std::vector<uint8_t> buffer(static_cast<size_t>(std::min<uint64_t>(length, kChunk)));
  while (length > 0) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(length, buffer.size()));
    if (file.read(buffer.data(), want) != want) return false;
    sum = adler32Update(sum, buffer.data(), want);
    length -= want;
  }
  return true;
}

}  // namespace

ImageStatus readInstallerImage(const std::filesystem::path& path, InstallerImage& image, StubWidth width) {
  BinaryFile file(1 << 16);
  if (!file.open(path, FileMode::Read)) return ImageStatus::CannotRead;
  const int64_t fileSize = file.size();
  // An empty file, or one whose size cannot be read, is CannotRead.
  if (fileSize <= 0) return ImageStatus::CannotRead;

  // A 10 KB file is read whole; a larger one only up to its first 64 KiB.
  std::vector<uint8_t> probe(static_cast<size_t>(std::min<int64_t>(fileSize, kHeaderProbe)));
  if (file.read(probe.data(), probe.size()) != probe.size()) return ImageStatus::CannotRead;
  const auto stubSize = peImageEnd(probe);
  // The block header must fit between the program's end and the end of the file; a file that stops
  // inside it has NoSettings.
  if (!stubSize || *stubSize + kInstallerBlockHeaderSize > uint64_t(fileSize)) return ImageStatus::NoSettings;

  uint8_t headerBytes[kInstallerBlockHeaderSize];
  InstallerBlockHeader header;
  if (!file.seek(static_cast<int64_t>(*stubSize)) || file.read(headerBytes, sizeof headerBytes) != sizeof headerBytes ||
      !parseBlockHeader(headerBytes, header))
    return ImageStatus::NoSettings;
  // The record's size depends on the stub width. The block header must give that size both as the
  // record size and as the stored bytes, or the record was made for another kind of program.
  const size_t recordSize = recordSizeFor(width);
  if ((header.mode != kRecordModePlain && header.mode != kRecordModeScrambled) || header.recordSize != recordSize ||
      header.storedRecordBytes != recordSize)
    return ImageStatus::UnknownMode;

  std::vector<uint8_t> record(recordSize);
  if (file.read(record.data(), record.size()) != record.size()) return ImageStatus::RecordDamaged;
  // A scrambled record is turned back in place before it is parsed; the checksum below is taken
  // over the unscrambled bytes.
  if (header.mode == kRecordModeScrambled) unscrambleRecord(record);
  InstallerSettings& settings = image.settings;
  if (!recordFromBytes(record, width, settings)) return ImageStatus::RecordDamaged;
  // Mode and size appear in both the header and the record and must agree. The record's checksum
  // is computed from its bytes together with the program's stored checksum.
  if (settings.magic1 != kInstallerMagic1 || settings.magic2 != kInstallerMagic2 ||
      settings.recordMode != header.mode || settings.recordSize != recordSize ||
      settings.recordChecksum != recordChecksum(record, settings.stubChecksum))
    return ImageStatus::RecordDamaged;

  // The record must give the same program size as the PE headers, and the checksum then runs over
  // the file's bytes from offset 0 to that size.
  if (settings.stubSize != *stubSize) return ImageStatus::ProgramDamaged;
  uint32_t stubSum = kChecksumSeed;
  if (!file.seek(0) || !checksumRange(file, *stubSize, stubSum) || stubSum != settings.stubChecksum)
    return ImageStatus::ProgramDamaged;

  image.stubSize = *stubSize;
  // With a 200000-byte program the archive starts at 200000 + kInstallerBlockHeaderSize +
  // recordSize and runs to the end of the file.
  image.archiveOffset = *stubSize + kInstallerBlockHeaderSize + recordSize;
  // At least one archive byte is required, so a file that ends right after the record counts as
  // damaged.
  if (uint64_t(fileSize) <= image.archiveOffset) return ImageStatus::ArchiveDamaged;
  image.archiveSize = uint64_t(fileSize) - image.archiveOffset;
  // The builder's caller may leave the fingerprint out (all ones); the
  // decoder's own checks then guard the archive.
  if (settings.patchChecksum != 0xFFFFFFFFu) {
    uint32_t archiveSum = kChecksumSeed;
    if (!file.seek(static_cast<int64_t>(image.archiveOffset)) || !checksumRange(file, image.archiveSize, archiveSum) ||
        archiveSum != settings.patchChecksum)
      return ImageStatus::ArchiveDamaged;
  }
  return ImageStatus::Ok;
}

const char16_t* imageStatusText(ImageStatus status) {
  switch (status) {
    case ImageStatus::Ok: return u"The installer is intact.";
    case ImageStatus::CannotRead: return u"The installer cannot read its own file.";
    case ImageStatus::NoSettings:
      return u"This installer is incomplete: it carries no patch. It may have been cut short while it was "
             u"being built or downloaded.";
    case ImageStatus::UnknownMode: return u"This installer was built for another kind of installer program.";
    case ImageStatus::RecordDamaged: return u"This installer is damaged: its settings do not match their checksum.";
    case ImageStatus::ProgramDamaged: return u"This installer is damaged: its program does not match its checksum.";
    case ImageStatus::ArchiveDamaged:
      return u"This installer is damaged or incomplete: its patch does not match its checksum.";
  }
  // Reached only for a value outside the enumeration.
  return u"This installer is damaged.";
}

}  // namespace plenvok::installer
