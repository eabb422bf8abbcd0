// Which version of a file the user holds, as far as an archive can tell.
#include <algorithm>
#include <memory>

#include "common/checksum.h"
#include "common/text.h"
#include "plenvok_decode.h"
#include "source_target.h"

namespace plenvok {

FileVersionCheck checkFileVersion(const char16_t* path, const PatchHeader& header) {
  FileVersionCheck result{FileVersion::Unreadable, 0, 0};
  if (!path || !*path) return result;
  std::unique_ptr<SourceInput> file = openSourceFile(toPath(path));
  if (!file) return result;
  result.size = file->size();
  uint32_t sum = kChecksumSeed;
  constexpr size_t kChunk = size_t(1) << 22;
  std::unique_ptr<uint8_t[]> buffer;
  for (uint64_t at = 0; at < result.size;) {
    const size_t n = size_t(std::min<uint64_t>(kChunk, result.size - at));
    const uint8_t* bytes = file->view(at, n);
    if (!bytes) {
      if (!buffer) buffer.reset(new uint8_t[kChunk]);
      if (file->readAt(at, buffer.get(), n) != n) return result;
      bytes = buffer.get();
    }
    sum = adler32Update(sum, bytes, n);
    at += n;
  }
  result.checksum = sum;
  // A file that is both (an archive between two equal files) needs nothing:
  // it is already the new version.
  if (result.size == header.targetSize && sum == header.targetChecksum)
    result.version = FileVersion::Target;
  else if (result.size == header.sourceSize && sum == header.sourceChecksum)
    result.version = FileVersion::Source;
  else
    result.version = FileVersion::Neither;
  return result;
}

}  // namespace plenvok
