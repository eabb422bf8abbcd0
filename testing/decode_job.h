// The decoder's library-mode job record as the tests fill it: normal
// priority and the three paths.
#pragma once
#include <filesystem>

#include "common/text.h"
#include "decoder/plenvok_decode.h"

namespace plenvok::test {

inline DecodeJobParams decodeJobFor(const std::filesystem::path& source, const std::filesystem::path& target,
                                    const std::filesystem::path& patch) {
  DecodeJobParams job{};
  job.recordTag = kDecodeRecordTag;
  job.priority = kNormalPriority;
  writeField(job.sourcePath, kPathUnits, fromPath(source));
  writeField(job.targetPath, kPathUnits, fromPath(target));
  writeField(job.patchPath, kPathUnits, fromPath(patch));
  return job;
}

}  // namespace plenvok::test
