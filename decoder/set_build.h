// Building the new files of an update: copies of files there are, patches
// decoded against files there are, and stored files, read from the set's
// member stream in one pass. Every file is created where nothing has its
// name, written through that one handle, flushed to the disk and checked
// against the set's checksum before it counts as built.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/patch_set_file.h"
#include "set_look.h"

namespace plenvok::set_apply {

struct BuildFailure {
  std::string path;  // the new file's path in the set
  std::string what;
};

// Builds plan.makes[i] at destinations[i], reading old files in `root`. A
// patch member too large to hold in memory waits in a scratch file in
// `scratchFolder`. `progress` is told of bytes built; false from it cancels.
SetResult buildFiles(patch_set::SetFile& set, const NativePath& root, const Plan& plan,
                     const std::vector<NativePath>& destinations, const NativePath& scratchFolder,
                     const std::function<bool(uint64_t)>& progress, BuildFailure& failure);

}  // namespace plenvok::set_apply
