// The entries that make compressed patches (transport_coder.h).
#include "common/text.h"
#include "plenvok_encode.h"
#include "transport_coder.h"

using namespace plenvok;

extern "C" int32_t PlenvokEncodeCompressPatch(const char16_t* archivePath, const char16_t* sourcePath,
                                              const char16_t* compressedPath, CompressProgressCallback progress,
                                              void* userData) {
  if (!archivePath || !*archivePath) return kCompressCannotReadArchive;
  if (!sourcePath || !*sourcePath) return kCompressCannotReadSource;
  if (!compressedPath || !*compressedPath) return kCompressCannotWrite;
  return codeTransportFile(toPath(archivePath), toPath(sourcePath), toPath(compressedPath), [&](double percent) {
    if (progress) progress(percent, userData);
  });
}

extern "C" const char16_t* PlenvokEncodeCompressResultText(int32_t result) {
  switch (result) {
    case kCompressOk: return u"The compressed patch was written.";
    case kCompressCannotReadArchive: return u"The patch archive cannot be read.";
    case kCompressNotAnArchive: return u"The file is not an intact patch archive.";
    case kCompressUnusualArchive:
      return u"The patch archive is laid out otherwise than this version of Plenvok writes archives, so it cannot be "
             u"compressed.";
    case kCompressCannotReadSource: return u"The old file cannot be read.";
    case kCompressWrongSource: return u"The old file is not the one the patch archive was made from.";
    case kCompressTooLarge: return u"The patch archive is too large to be compressed (4 GiB or more).";
    case kCompressNoMemory: return u"There is not enough memory to compress the patch archive.";
    case kCompressCannotWrite:
      return u"The compressed patch cannot be written (is the folder writable, is the disk full, or does it name "
             u"one of the inputs?).";
  }
  return u"Unknown result.";
}
