// The first look at a folder: what each path the set names is there, which
// version that matches, and from it the plan of an update: the files to
// build and the moves and folders of the commit. Nothing is written.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "common/patch_set_format.h"
#include "common/platform/folder.h"
#include "plenvok_decode_set.h"

namespace plenvok::set_apply {

struct Found {
  EntryType type = EntryType::Missing;
  uint64_t size = 0;
  uint32_t checksum = 0;
  bool checksumKnown = false;
  bool inUse = false;  // could not be read: another program holds it
  uint32_t attributes = 0;  // the system's own
};

// A new file to build, and the attributes it gets: those of the file it
// replaces with what the publisher changed between the versions applied to
// them, or the new version's for a file that was not there.
struct Make {
  uint32_t path = 0;
  patch_set::Build build;
  bool replaces = false;
  uint32_t attributes = 0;  // replaces: the system's own form to give it
  uint8_t bits = 0;         // otherwise: the portable ones to give it
};

struct Plan {
  std::vector<Found> found;              // per path of the table
  std::vector<Make> makes;               // ascending by path
  std::vector<uint32_t> moveAway;        // files replaced or removed, ascending
  std::vector<uint32_t> removeFolders;   // descending: what a folder holds goes first
  std::vector<uint32_t> createFolders;   // ascending: a folder before what it holds
};

// `all`: also the files already new (an update into a new folder copies them).
// `progress` is told of bytes read; false from it cancels (Cancelled).
SetResult lookAt(const patch_set::SetTable& table, const NativePath& root, bool all, FolderLook& look, Plan& plan,
                 const std::function<bool(uint64_t)>& progress);

}  // namespace plenvok::set_apply
