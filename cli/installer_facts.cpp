/*
 * Reads an installer back the way its installer program would, and reports what it found.
 * readInstallerFacts first checks the start of the file for a Windows program image and its width.
 * It then needs a block header to parse right where that image ends; if either check fails, the
 * file is not an installer and the result is nullopt. Past that point a result is always returned:
 * the image's status, a transport-payload check when the image read Ok, and the archive header
 * parsed from the head bytes the image kept.
 */
#include "installer_facts.h"

#include <fstream>
#include <vector>

#include "common/byte_stream.h"
#include "common/patch_header.h"
#include "common/platform/binary_file.h"
#include "decoder/plenvok_decode.h"

namespace plenvok::cli {
namespace {

// What readInstallerImage leaves of a transport payload to the decoder: that
// its streams restore their sizes and its commands fit the archive.
ImageStatus checkTransportPayload(const std::filesystem::path& file, const InstallerImage& image) {
  BinaryFile in(1 << 16);
  if (!in.open(file, FileMode::Read) || !in.seek(int64_t(image.payloadOffset))) return ImageStatus::CannotRead;
  // Only out-of-memory is reported as its own status; any other failed restore counts as a damaged
  // archive.
  switch (checkCompressedPatch(in, image.payloadSize)) {
    case kRestoreOk: return ImageStatus::Ok;
    case kRestoreNoMemory: return ImageStatus::OutOfMemory;
    default: return ImageStatus::ArchiveDamaged;
  }
}

}  // namespace

std::optional<InstallerFacts> readInstallerFacts(const std::filesystem::path& file) {
  // The PE headers and the section table lie well within the first 64 KiB.
  std::vector<uint8_t> probe(64 * 1024);
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  in.read(reinterpret_cast<char*>(probe.data()), std::streamsize(probe.size()));
  // A file shorter than 64 KiB leaves a shorter probe, so the parsers see only the bytes actually
  // read.
  probe.resize(size_t(in.gcount()));
  const auto width = stubWidthOf(probe);
  const auto imageEnd = peImageEnd(probe);
  if (!width || !imageEnd) return std::nullopt;
  uint8_t blockBytes[kInstallerBlockHeaderSize];
  InstallerBlockHeader block;
  // A short read above sets eof and fail, which would make the seek fail; clearing lets a small
  // file still be checked for its block header.
  in.clear();
  if (!in.seekg(std::streamoff(*imageEnd)) || !in.read(reinterpret_cast<char*>(blockBytes), sizeof blockBytes) ||
      !parseBlockHeader(blockBytes, block))
    return std::nullopt;

  InstallerFacts facts;
  facts.width = *width;
  facts.status = readInstallerImage(file, facts.image, *width);
  if (facts.status == ImageStatus::Ok && facts.image.settings.payloadKind == kPayloadTransport)
    facts.status = checkTransportPayload(file, facts.image);
  if (!facts.image.archiveHead.empty()) {
    MemoryStream head(facts.image.archiveHead.data(), facts.image.archiveHead.size());
    facts.headerResult = readPatchHeader(head, facts.header);
  }
  return facts;
}

}  // namespace plenvok::cli
