// Which version of a file the user holds, as far as an archive can tell.
#include <memory>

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
  uint32_t sum = 0;
  if (!sourceChecksum(*file, sum)) return result;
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
