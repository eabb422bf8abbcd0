#include "installer_image.h"

#include <algorithm>
#include <span>
#include <vector>

#include "checksum.h"
#include "patch_header.h"
#include "payload_unpacker.h"
#include "platform/binary_file.h"
#include "transport_format.h"

namespace plenvok {
namespace {

// PE headers and the section table fit well within this many bytes.
constexpr size_t kHeaderProbe = 64 * 1024;
constexpr size_t kChunk = 1 << 20;

// Checksum of `length` bytes from the file's current position; false if the
// file ends early.
bool checksumRange(ByteStream& file, uint64_t length, uint32_t& sum) {
  std::vector<uint8_t> buffer(static_cast<size_t>(std::min<uint64_t>(length, kChunk)));
  while (length > 0) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(length, buffer.size()));
    if (file.read(buffer.data(), want) != want) return false;
    sum = adler32Update(sum, buffer.data(), want);
    length -= want;
  }
  return true;
}

// The stub checksum over the file's first `stubSize` bytes, where `head`
// stands for the file's first head.size() bytes.
bool checksumStub(ByteStream& file, std::span<const uint8_t> head, uint64_t stubSize, uint32_t& sum) {
  const size_t inHead = static_cast<size_t>(std::min<uint64_t>(head.size(), stubSize));
  sum = adler32Update(kChecksumSeed, head.data(), inHead);
  return file.seek(static_cast<int64_t>(inHead)) && checksumRange(file, stubSize - inHead, sum);
}

// Whether the program matches the record's stub checksum. A signed
// installer's program differs from what the builder wrote in the two fields
// signing rewrites; they are counted as they were before signing: no
// certificate table, and the image checksum the linker wrote for the program.
bool stubMatches(ByteStream& file, std::span<const uint8_t> head, uint64_t stubSize, const PeSignature& signature,
                 uint32_t expected) {
  uint32_t sum = 0;
  if (!checksumStub(file, head, stubSize, sum)) return false;
  if (sum == expected || signature.tableOffset == 0) return sum == expected;
  std::vector<uint8_t> program(static_cast<size_t>(stubSize));
  if (signature.securityEntry + 8 > program.size() || signature.checksumField + 4 > program.size() ||
      !file.seek(0) || file.read(program.data(), program.size()) != program.size())
    return false;
  std::fill_n(program.begin() + static_cast<std::ptrdiff_t>(signature.securityEntry), 8, 0);
  const uint32_t linkerChecksum = peImageChecksum(program, signature.checksumField);
  for (int i = 0; i < 4; ++i) program[signature.checksumField + i] = uint8_t(linkerChecksum >> (8 * i));
  return adler32Update(kChecksumSeed, program.data(), program.size()) == expected;
}

// The archive's length, found by its checksum: signing pads the file with
// up to 7 zero bytes before the certificate table, so the archive ends
// somewhere in the last 8 bytes before `end`. 0 when no length matches.
uint64_t archiveLengthByChecksum(ByteStream& file, uint64_t start, uint64_t end, uint32_t expected,
                                 bool padded) {
  const uint64_t slack = padded ? std::min<uint64_t>(7, end - start) : 0;
  uint32_t sum = kChecksumSeed;
  if (!file.seek(static_cast<int64_t>(start)) || !checksumRange(file, end - start - slack, sum)) return 0;
  uint8_t tail[8] = {};
  if (file.read(tail, static_cast<size_t>(slack)) != slack) return 0;
  const uint64_t shortest = end - start - slack;
  uint64_t found = sum == expected ? shortest : 0;
  for (size_t i = 0; i < slack; ++i) {
    sum = adler32Update(sum, tail + i, 1);
    if (sum == expected) found = shortest + i + 1;
  }
  if (found == 0) return 0;
  for (uint64_t i = found - shortest; i < slack; ++i)  // only padding may follow the archive
    if (tail[i] != 0) return 0;
  return found;
}


// The archive stored as it is, up to the end of the installer's contents.
ImageStatus readPlainArchive(ByteStream& file, InstallerImage& image, uint64_t contentEnd, bool signedFile) {
  const InstallerSettings& settings = image.settings;
  image.archiveSize = contentEnd - image.payloadOffset;
  // The builder's caller may leave the fingerprint out (all ones); the
  // decoder's own checks then guard the archive.
  if (settings.patchChecksum != 0xFFFFFFFFu) {
    image.archiveSize = archiveLengthByChecksum(file, image.payloadOffset, contentEnd, settings.patchChecksum,
                                                signedFile);
    if (image.archiveSize == 0) return ImageStatus::ArchiveDamaged;
  }
  image.payloadSize = image.archiveSize;
  image.archiveHead.resize(static_cast<size_t>(std::min<uint64_t>(image.archiveSize, kArchiveHeadBytes)));
  if (!file.seek(static_cast<int64_t>(image.payloadOffset)) ||
      file.read(image.archiveHead.data(), image.archiveHead.size()) != image.archiveHead.size())
    return ImageStatus::CannotRead;
  return ImageStatus::Ok;
}

// A compressed payload of the length the record gives. Nothing may follow it
// but the zeros signing pads with.
ImageStatus checkPayloadExtent(ByteStream& file, InstallerImage& image, uint64_t contentEnd, bool signedFile) {
  const InstallerSettings& settings = image.settings;
  image.compressed = true;
  image.payloadSize = settings.payloadStoredSize;
  image.archiveSize = settings.payloadArchiveSize;
  const uint64_t end = image.payloadOffset + image.payloadSize;
  if (image.payloadSize == 0 || end > contentEnd || contentEnd - end > (signedFile ? 7u : 0u))
    return ImageStatus::ArchiveDamaged;
  uint8_t padding[8] = {};
  const size_t paddingSize = static_cast<size_t>(contentEnd - end);
  if (paddingSize && (!file.seek(static_cast<int64_t>(end)) || file.read(padding, paddingSize) != paddingSize ||
                      std::any_of(padding, padding + paddingSize, [](uint8_t b) { return b != 0; })))
    return ImageStatus::ArchiveDamaged;
  return ImageStatus::Ok;
}

// An LZMA payload, which must restore an archive of the record's length and
// checksum. Only the archive's head is kept: the archive itself is restored
// again when it is needed. With HeadOnly the restoring stops once the head
// is complete.
ImageStatus checkCompressedArchive(ByteStream& file, InstallerImage& image, ArchiveCheck check) {
  const InstallerSettings& settings = image.settings;
  if (!file.seek(static_cast<int64_t>(image.payloadOffset))) return ImageStatus::CannotRead;
  const size_t headSize = static_cast<size_t>(std::min<uint64_t>(image.archiveSize, kArchiveHeadBytes));
  uint32_t sum = kChecksumSeed;
  const UnpackResult result = unpackPayload(
      file, image.payloadSize, image.archiveSize,
      [&](const uint8_t* bytes, size_t n) {
        const size_t keep = std::min(n, kArchiveHeadBytes - image.archiveHead.size());
        image.archiveHead.insert(image.archiveHead.end(), bytes, bytes + keep);
        sum = adler32Update(sum, bytes, n);
        return true;
      },
      check == ArchiveCheck::Whole ? image.archiveSize : headSize);
  if (result == UnpackResult::NoMemory) return ImageStatus::OutOfMemory;
  if (result != UnpackResult::Ok || image.archiveHead.size() != headSize) return ImageStatus::ArchiveDamaged;
  if (check == ArchiveCheck::HeadOnly) return ImageStatus::Ok;
  if (settings.patchChecksum != 0xFFFFFFFFu && sum != settings.patchChecksum) return ImageStatus::ArchiveDamaged;
  return ImageStatus::Ok;
}

// A transport payload: its head must describe the archive the record does,
// and the archive's header it carries is the archive's head. The archive
// itself can only be restored with the file being updated, and the rest of
// the payload only checked by the decoder (checkCompressedPatch).
ImageStatus checkTransportPayload(ByteStream& file, InstallerImage& image) {
  const InstallerSettings& settings = image.settings;
  TransportHead head;
  if (!file.seek(static_cast<int64_t>(image.payloadOffset)) || readTransportHead(file, head) != TransportHeadResult::Ok ||
      head.archiveSize != image.archiveSize ||
      (settings.patchChecksum != 0xFFFFFFFFu && head.archiveChecksum != settings.patchChecksum))
    return ImageStatus::ArchiveDamaged;
  image.archiveHead.resize(head.headerSize);
  if (file.read(image.archiveHead.data(), head.headerSize) != head.headerSize) return ImageStatus::ArchiveDamaged;
  // The header travels as it is: it must read back whole and intact.
  MemoryStream headStream(image.archiveHead.data(), image.archiveHead.size());
  PatchHeader header{};
  const int headerResult = readPatchHeader(headStream, header);
  if (headerResult != kHeaderNeedsNewerDecoder &&
      (headerResult != kHeaderOk || headStream.tell() != int64_t(head.headerSize)))
    return ImageStatus::ArchiveDamaged;
  return ImageStatus::Ok;
}

}  // namespace

ImageStatus readInstallerImage(const NativePath& path, InstallerImage& image, StubWidth width, ArchiveCheck check) {
  BinaryFile file(1 << 16);
  if (!file.open(path, FileMode::Read)) return ImageStatus::CannotRead;
  return readInstallerImage(file, file.size(), image, width, check);
}

ImageStatus readInstallerImage(ByteStream& file, int64_t fileSize, InstallerImage& image, StubWidth width,
                               ArchiveCheck check) {
  if (fileSize <= 0 || !file.seek(0)) return ImageStatus::CannotRead;

  std::vector<uint8_t> probe(static_cast<size_t>(std::min<int64_t>(fileSize, kHeaderProbe)));
  if (file.read(probe.data(), probe.size()) != probe.size()) return ImageStatus::CannotRead;
  const auto stubSize = peImageEnd(probe);
  const auto signature = peSignatureOf(probe);
  if (!stubSize || !signature || *stubSize + kInstallerBlockHeaderSize > uint64_t(fileSize))
    return ImageStatus::NoSettings;
  // A signed installer: the certificate table, at the end of the file, is
  // where the installer's own contents end.
  uint64_t contentEnd = uint64_t(fileSize);
  if (signature->tableOffset != 0) {
    if (signature->tableOffset + signature->tableSize != uint64_t(fileSize) || signature->tableOffset <= *stubSize)
      return ImageStatus::ArchiveDamaged;
    contentEnd = signature->tableOffset;
  }

  uint8_t headerBytes[kInstallerBlockHeaderSize];
  InstallerBlockHeader header;
  if (!file.seek(static_cast<int64_t>(*stubSize)) || file.read(headerBytes, sizeof headerBytes) != sizeof headerBytes ||
      !parseBlockHeader(headerBytes, header))
    return ImageStatus::NoSettings;
  const size_t recordSize = recordSizeFor(width);
  if ((header.mode != kRecordModePlain && header.mode != kRecordModeScrambled) || header.recordSize != recordSize ||
      header.storedRecordBytes != recordSize)
    return ImageStatus::UnknownMode;

  std::vector<uint8_t> record(recordSize);
  if (file.read(record.data(), record.size()) != record.size()) return ImageStatus::RecordDamaged;
  if (header.mode == kRecordModeScrambled) unscrambleRecord(record);
  InstallerSettings& settings = image.settings;
  if (!recordFromBytes(record, width, settings)) return ImageStatus::RecordDamaged;
  if (settings.magic1 != kInstallerMagic1 || settings.magic2 != kInstallerMagic2 ||
      settings.recordMode != header.mode || settings.recordSize != recordSize ||
      settings.recordChecksum != recordChecksum(record, settings.stubChecksum))
    return ImageStatus::RecordDamaged;

  if (settings.stubSize != *stubSize || !stubMatches(file, probe, *stubSize, *signature, settings.stubChecksum))
    return ImageStatus::ProgramDamaged;

  image.stubSize = *stubSize;
  image.payloadOffset = *stubSize + kInstallerBlockHeaderSize + recordSize;
  if (contentEnd <= image.payloadOffset) return ImageStatus::ArchiveDamaged;
  switch (settings.payloadKind) {
    case kPayloadArchive: return readPlainArchive(file, image, contentEnd, signature->tableOffset != 0);
    case kPayloadLzma:
    case kPayloadTransport: {
      const ImageStatus extent = checkPayloadExtent(file, image, contentEnd, signature->tableOffset != 0);
      if (extent != ImageStatus::Ok) return extent;
      return settings.payloadKind == kPayloadLzma ? checkCompressedArchive(file, image, check)
                                                  : checkTransportPayload(file, image);
    }
    default: return ImageStatus::UnknownMode;  // made for a later installer program
  }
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
    case ImageStatus::OutOfMemory: return u"There is not enough memory to unpack the patch this installer carries.";
  }
  return u"This installer is damaged.";
}

}  // namespace plenvok
