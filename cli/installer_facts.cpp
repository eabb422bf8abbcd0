#include "installer_facts.h"

#include <fstream>
#include <vector>

#include "common/byte_stream.h"
#include "common/patch_header.h"

namespace plenvok::cli {

std::optional<InstallerFacts> readInstallerFacts(const std::filesystem::path& file) {
  // The PE headers and the section table lie well within the first 64 KiB.
  std::vector<uint8_t> probe(64 * 1024);
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  in.read(reinterpret_cast<char*>(probe.data()), std::streamsize(probe.size()));
  probe.resize(size_t(in.gcount()));
  const auto width = stubWidthOf(probe);
  const auto imageEnd = peImageEnd(probe);
  if (!width || !imageEnd) return std::nullopt;
  uint8_t blockBytes[kInstallerBlockHeaderSize];
  InstallerBlockHeader block;
  in.clear();
  if (!in.seekg(std::streamoff(*imageEnd)) || !in.read(reinterpret_cast<char*>(blockBytes), sizeof blockBytes) ||
      !parseBlockHeader(blockBytes, block))
    return std::nullopt;

  InstallerFacts facts;
  facts.width = *width;
  facts.status = readInstallerImage(file, facts.image, *width);
  if (!facts.image.archiveHead.empty()) {
    MemoryStream head(facts.image.archiveHead.data(), facts.image.archiveHead.size());
    facts.headerResult = readPatchHeader(head, facts.header);
  }
  return facts;
}

}  // namespace plenvok::cli
