// libFuzzer target: an installer reading its own file. Each input is a
// whole installer file (program, block header, settings record, patch
// stored as it is or compressed), read in memory as the installer program
// reads itself: once checking the whole patch, once only its head (as the
// program does before it looks for the file to update).
#include <cstddef>
#include <cstdint>

#include "common/byte_stream.h"
#include "common/installer_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace plenvok;
  for (const auto check : {ArchiveCheck::Whole, ArchiveCheck::HeadOnly}) {
    MemoryStream file(data, size);
    InstallerImage image;
    readInstallerImage(file, int64_t(size), image, kNativeStubWidth, check);
  }
  return 0;
}
