// Writes a patch archive whose header names any source file name, including
// names the encoder never writes (folders, "..", devices, lone surrogates),
// for the checks: craft_archive OLD NEW NAME OUT, NAME in ASCII with \uXXXX
// for other UTF-16 units. NEW is stored as literal runs.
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
  // ASCII, with \uXXXX for any other UTF-16 unit (a lone surrogate too).
  const std::string name = argv[3];
  std::u16string units;
  for (size_t i = 0; i < name.size(); ++i) {
    if (name.compare(i, 2, "\\u") == 0 && i + 6 <= name.size()) {
      units += char16_t(std::stoul(name.substr(i + 2, 4), nullptr, 16));
      i += 5;
    } else {
      units += char16_t(name[i]);
    }
  }
  writeField(archive.header.sourceFileName, kPathUnits, units);
  test::writeAll(argv[4], archive.bytes());
  return 0;
}
