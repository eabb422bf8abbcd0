// Writes a patch archive whose header names any source file name, including
// names the encoder never writes (folders, "..", devices), for the installer
// checks: craft_archive OLD NEW NAME OUT. NEW is stored as literal runs.
#include <algorithm>
#include <cstdio>
#include <string>

#include "common/text.h"
#include "testing/archive_builder.h"

int main(int argc, char** argv) {
  using namespace plenvok;
  if (argc != 5) {
    std::fprintf(stderr, "usage: craft_archive OLD NEW NAME OUT\n");
    return 2;
  }
  const test::Bytes oldFile = test::readAll(argv[1]), newFile = test::readAll(argv[2]);
  if (oldFile.empty() || newFile.empty()) {
    std::fprintf(stderr, "craft_archive: OLD and NEW must be readable and not empty\n");
    return 1;
  }
  test::ArchiveBuilder archive;
  archive.verbatimName = true;
  for (size_t at = 0; at < newFile.size(); at += kMaxLiteralRun)
    archive.literal(test::Bytes(newFile.begin() + at,
                                newFile.begin() + std::min(newFile.size(), at + kMaxLiteralRun)));
  archive.describe(oldFile, newFile);
  const std::string name = argv[3];  // ASCII names only
  writeField(archive.header.sourceFileName, kPathUnits, std::u16string(name.begin(), name.end()));
  test::writeAll(argv[4], archive.bytes());
  return 0;
}
