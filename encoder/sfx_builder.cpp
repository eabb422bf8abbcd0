#include "sfx_builder.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "common/checksum.h"
#include "common/platform/binary_file.h"
#include "common/platform/file_identity.h"
#include "common/text.h"
#include "common/transport_format.h"

namespace plenvok {
namespace {

bool namesSameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  if (a.empty() || b.empty()) return false;
  std::error_code error;
  if (sameFile(a, b)) return true;
  // Neither exists yet, or only one: compare the spelled-out absolute paths.
  const auto absA = std::filesystem::weakly_canonical(a, error);
  if (error) return false;
  const auto absB = std::filesystem::weakly_canonical(b, error);
  return !error && absA == absB;
}

void reportProgress(const InstallerSettings& settings, double percent) {
  if (settings.progressCallback) settings.progressCallback(0, 0, 0.0, percent, settings.userData, nullptr);
}

// The block header and the record as they go into the file, with the two
// magic words still blank (see buildInstaller).
std::vector<uint8_t> blockBytes(const InstallerSettings& settings, uint32_t mode, StubWidth width) {
  const size_t recordSize = recordSizeFor(width);
  const auto header = blockHeaderBytes(mode, static_cast<uint32_t>(recordSize));
  std::vector<uint8_t> block(header.begin(), header.end());
  std::fill_n(block.begin(), 8, 0);
  if (!recordModeReservesRecord(mode)) return block;
  std::vector<uint8_t> record = recordBytes(settings, width);
  if (mode == kRecordModeScrambled) scrambleRecord(record, scrambleKeyFor(settings));
  if (mode != kRecordModePlain && mode != kRecordModeScrambled) std::fill(record.begin(), record.end(), 0);
  block.insert(block.end(), record.begin(), record.end());
  return block;
}

}  // namespace

int buildInstaller(InstallerSettings& settings, uint32_t mode, const InstallerStub& stub,
                   std::span<const std::filesystem::path> protectedFiles, const InstallerPayload* payload) {
  std::u16string installerText, archiveText;
  if (!readField(settings.installerPath, kPathUnits, installerText) || installerText.empty())
    return kSfxInstallerNotCreated;
  const bool archiveNamed = readField(settings.patchPath, kPathUnits, archiveText) && !archiveText.empty();
  const std::filesystem::path installerPath = toPath(installerText);
  const std::filesystem::path archivePath = archiveNamed ? std::filesystem::path(toPath(archiveText)) : std::filesystem::path();

  // Creating the installer would destroy an input of this very build.
  if (namesSameFile(installerPath, archivePath)) return kSfxInstallerNotCreated;
  if (payload && namesSameFile(installerPath, payload->file)) return kSfxInstallerNotCreated;
  for (const auto& file : protectedFiles)
    if (namesSameFile(installerPath, file)) return kSfxInstallerNotCreated;

  std::vector<uint8_t> copyBuffer;
  BinaryFile installer(1 << 16);
  if (!installer.open(installerPath, FileMode::CreateReadWrite)) return kSfxInstallerNotCreated;
  auto fail = [&](int result) {
    installer.seek(0);
    installer.close();
    return result;
  };

  if (!installer.write(stub.bytes.data(), stub.bytes.size()) || !installer.flush()) return fail(kSfxStubNotWritten);
  settings.stubChecksum = adler32Update(kChecksumSeed, stub.bytes.data(), stub.bytes.size());
  settings.stubSize = static_cast<uint32_t>(stub.bytes.size());

  // What follows the record: known before the record is written, since the
  // record says it.
  BinaryFile archive(1 << 16);
  const bool archiveOpen = payload ? archive.open(payload->file, FileMode::Read)
                                   : archiveNamed && archive.open(archivePath, FileMode::Read);
  const int64_t archiveSize = archiveOpen ? archive.size() : -1;
  // A compressed patch named as the archive travels as it is, as a
  // transport payload.
  TransportHead head;
  InstallerPayload transport;
  if (!payload && archiveOpen && readTransportHead(archive, head) == TransportHeadResult::Ok) {
    transport = {kPayloadTransport, archivePath, head.archiveSize, head.archiveChecksum};
    payload = &transport;
  }
  if (archiveOpen && !archive.seek(0)) return fail(kSfxStubNotWritten);
  if (payload) {
    if (archiveSize <= 0 || uint64_t(archiveSize) > kMaxCompressedArchive ||
        payload->archiveSize > kMaxCompressedArchive)
      return fail(archiveSize == 0 ? kSfxArchiveEmpty : kSfxStubNotWritten);
    settings.payloadKind = payload->kind;
    settings.payloadStoredSize = static_cast<uint32_t>(archiveSize);
    settings.payloadArchiveSize = static_cast<uint32_t>(payload->archiveSize);
    settings.patchChecksum = payload->archiveChecksum;
  } else {
    // The archive itself follows, whatever the caller left in these words:
    // an installer program must never take it for anything else.
    settings.payloadKind = kPayloadArchive;
    settings.payloadStoredSize = 0;
    settings.payloadArchiveSize = 0;
  }

  settings.recordMode = mode;
  settings.recordSize = static_cast<uint32_t>(recordSizeFor(stub.width));
  settings.recordChecksum = 0xFFFFFFFFu;
  settings.recordChecksum = recordChecksum(recordBytes(settings, stub.width), settings.stubChecksum);

  std::vector<uint8_t> block;
  try {
    block = blockBytes(settings, mode, stub.width);
  } catch (const std::bad_alloc&) {
    return fail(kSfxStubNotFound);
  }
  if (!installer.write(block.data(), block.size()) || !installer.flush()) return fail(kSfxRecordNotWritten);

  if (!archiveOpen || archiveSize < 0) return fail(kSfxStubNotWritten);
  if (archiveSize == 0) return fail(kSfxArchiveEmpty);
  try {
    copyBuffer.resize(kSfxCopyChunk);
  } catch (const std::bad_alloc&) {
    return fail(kSfxNoCopyBuffer);
  }

  uint32_t patchChecksum = kChecksumSeed;
  uint64_t copied = 0;
  for (;;) {
    const size_t got = archive.read(copyBuffer.data(), copyBuffer.size());
    if (got == 0) break;
    patchChecksum = adler32Update(patchChecksum, copyBuffer.data(), got);
    if (!installer.write(copyBuffer.data(), got) || !installer.flush()) return fail(kSfxArchiveNotWritten);
    copied += got;
    reportProgress(settings, static_cast<double>(copied * 100 / (uint64_t(archiveSize) + 1)));
  }
  // A file that shrank or grew while being copied is not the archive the caller named.
  if (copied != uint64_t(archiveSize)) return fail(kSfxArchiveNotWritten);

  // Everything is in place: now the block header may say what the file is.
  const auto header = blockHeaderBytes(mode, settings.recordSize);
  if (!installer.seek(static_cast<int64_t>(stub.bytes.size())) || !installer.write(header.data(), 8) ||
      !installer.close())
    return fail(kSfxArchiveNotWritten);

  if (!payload) settings.patchChecksum = patchChecksum;
  reportProgress(settings, 100.0);
  return kSfxOk;
}

}  // namespace plenvok
