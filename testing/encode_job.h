// The encoder's job record as the tests and fuzzers fill it: this version of
// the product, normal priority, the engine and level, and the three paths.
#pragma once
#include <cstdint>
#include <filesystem>

#include "common/text.h"
#include "encoder/plenvok_encode.h"

namespace plenvok::test {

inline EncodeJobParams encodeJobFor(const std::filesystem::path& source, const std::filesystem::path& target,
                                    const std::filesystem::path& patch, uint8_t engine = 0, uint8_t level = 4) {
  EncodeJobParams job{};
  job.versionMajor = kVersionMajor;
  job.versionMinor = kVersionMinor;
  job.versionBuild = kVersionBuild;
  job.engine = engine;
  job.level = level;
  job.priority = kNormalPriority;
  writeField(job.sourcePath, kPathUnits, fromPath(source));
  writeField(job.targetPath, kPathUnits, fromPath(target));
  writeField(job.patchPath, kPathUnits, fromPath(patch));
  return job;
}

}  // namespace plenvok::test
