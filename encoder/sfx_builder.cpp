#include "sfx_builder.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "common/checksum.h"
#include "common/platform/binary_file.h"
#include "common/platform/file_identity.h"
#include "common/platform/file_replace.h"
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

// The record as the installer carries it: only what the installer program
// reads. The builder's paths (which can name its user and folders) and the
// caller's pointers stay out; the installer path, whose length gives the
// scrambling key, is reduced to the installer's file name.
InstallerSettings storedRecord(const InstallerSettings& settings) {
  InstallerSettings stored = settings;
  std::u16string installerText;
  readField(settings.installerPath, kPathUnits, installerText);
  writeField(stored.installerPath, kPathUnits, fileNameOf(installerText));
  for (char16_t* field : {stored.patchPath, stored.targetPath, stored.sourcePath})
    std::fill(field, field + kPathUnits, u'\0');
  stored.userData = 0;
  stored.ownerWindow = nullptr;
  stored.progressCallback = nullptr;
  return stored;
}

// The block header and the record as they go into the file, with the two
// magic words still blank (see buildInstaller).
std::vector<uint8_t> blockBytes(const InstallerSettings& stored, uint32_t mode, StubWidth width) {
  const size_t recordSize = recordSizeFor(width);
  const auto header = blockHeaderBytes(mode, static_cast<uint32_t>(recordSize));
  std::vector<uint8_t> block(header.begin(), header.end());
  std::fill_n(block.begin(), 8, 0);
  if (!recordModeReservesRecord(mode)) return block;
  std::vector<uint8_t> record = recordBytes(stored, width);
  if (mode == kRecordModeScrambled) scrambleRecord(record, scrambleKeyFor(stored));
  if (mode != kRecordModePlain && mode != kRecordModeScrambled) std::fill(record.begin(), record.end(), 0);
  block.insert(block.end(), record.begin(), record.end());
  return block;
}

// Reads the finished file back through its handle and compares it with
// what was meant to be written: the program, the block (with its magic
// words) and the archive's checksum.
bool readsBack(intptr_t handle, std::span<const uint8_t> stub, std::span<const uint8_t> block, uint64_t archiveSize,
               uint32_t archiveChecksum) {
  BinaryFile file(1 << 16);
  if (!file.attach(handle)) return false;
  std::vector<uint8_t> buffer(kSfxCopyChunk);
  auto same = [&](std::span<const uint8_t> expected) {
    for (size_t at = 0; at < expected.size();) {
      const size_t n = std::min(buffer.size(), expected.size() - at);
      if (file.read(buffer.data(), n) != n || !std::equal(buffer.begin(), buffer.begin() + n, expected.begin() + at))
        return false;
      at += n;
    }
    return true;
  };
  if (!same(stub) || !same(block)) return false;
  uint32_t sum = kChecksumSeed;
  for (uint64_t left = archiveSize; left > 0;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(buffer.size(), left));
    if (file.read(buffer.data(), n) != n) return false;
    sum = adler32Update(sum, buffer.data(), n);
    left -= n;
  }
  uint8_t more;
  return sum == archiveChecksum && file.read(&more, 1) == 0;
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

  // The installer would replace an input of this very build, or something
  // that is not a regular file.
  if (namesSameFile(installerPath, archivePath)) return kSfxInstallerNotCreated;
  for (const auto& file : protectedFiles)
    if (namesSameFile(installerPath, file)) return kSfxInstallerNotCreated;
  if (nameState(installerPath) == NameState::Other) return kSfxInstallerNotCreated;

  // Built beside its name (INSTALLER.part); an existing installer is
  // replaced only by a complete one that reads back right.
  NewFile file;
  if (!file.create(numberedNames(installerPath, ".part"))) return kSfxInstallerNotCreated;
  std::vector<uint8_t> copyBuffer;
  BinaryFile installer(1 << 16);
  if (!installer.attach(file.handle())) return kSfxInstallerNotCreated;
  auto fail = [&](int result) {
    installer.close();
    return result;
  };

  if (!installer.write(stub.bytes.data(), stub.bytes.size()) || !installer.flush()) return fail(kSfxStubNotWritten);
  settings.stubChecksum = adler32Update(kChecksumSeed, stub.bytes.data(), stub.bytes.size());
  settings.stubSize = static_cast<uint32_t>(stub.bytes.size());

  // What follows the record: known before the record is written, since the
  // record says it.
  BinaryFile archive(1 << 16);
  const bool archiveOpen = payload ? archive.attach(payload->file)
                                   : archiveNamed && archive.open(archivePath, FileMode::Read);
  const int64_t archiveSize = archiveOpen ? archive.size() : -1;
  // A compressed patch named as the archive travels as it is, as a
  // transport payload.
  TransportHead head;
  InstallerPayload transport;
  if (!payload && archiveOpen && readTransportHead(archive, head) == TransportHeadResult::Ok) {
    transport = {kPayloadTransport, archive.nativeHandle(), head.archiveSize, head.archiveChecksum};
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
  InstallerSettings stored = storedRecord(settings);
  settings.recordChecksum = recordChecksum(recordBytes(stored, stub.width), settings.stubChecksum);
  stored.recordChecksum = settings.recordChecksum;

  std::vector<uint8_t> block;
  try {
    block = blockBytes(stored, mode, stub.width);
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
  std::copy_n(header.begin(), 8, block.begin());
  if (!readsBack(file.handle(), stub.bytes, block, copied, patchChecksum)) return kSfxArchiveNotWritten;
  if (file.place(installerPath, ExistingFile::Replace) != PlaceResult::Placed) return kSfxInstallerNotCreated;

  if (!payload) settings.patchChecksum = patchChecksum;
  reportProgress(settings, 100.0);
  return kSfxOk;
}

}  // namespace plenvok
