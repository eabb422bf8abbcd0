// Writing a set file: the members, encoded side by side and streamed into
// the member stream in a fixed order, then the table and the header. The
// file is written under a name of its own and takes the set's name only
// when complete.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/patch_set_format.h"
#include "common/patch_set_result.h"
#include "common/platform/native_path.h"

namespace plenvok::set_encoding {

// One member to write: a patch to encode (source -> target), or a file to
// store as it is. Patches that come out no smaller than their target are
// stored instead.
struct PendingMember {
  bool patch = false;
  NativePath source;  // patch only
  NativePath target;
  uint64_t targetSize = 0;
  uint32_t targetChecksum = 0;
  std::string label;  // for messages: the target's path in the set
  // Filled by writeMembers: the member that holds it (an archive, or for a
  // stored file or a patch stored instead, a stored member).
  uint32_t member = 0;
  bool stored = false;
};

struct MemberSettings {
  uint8_t engine = 0;
  uint8_t level = 4;
  unsigned threads = 1;
  bool compress = true;
  bool best = false;  // the slower LZMA settings that make the set a little smaller
};

struct WriteFailure {
  std::string path;
  std::string what;
};

// Where the work stands, for progress: bytes of targets encoded and of
// files stored so far (both only grow).
struct WriteCounters {
  std::atomic<uint64_t> encoded{0};
  std::atomic<uint64_t> stored{0};
};

// Writes the set to `output`: the members of `pending` (in that order; a
// stored file's content is stored once however often it is asked for),
// then the table, which tableBytes() makes once the members are known.
using TableBytes = std::function<std::vector<uint8_t>(const std::vector<patch_set::Member>&)>;
SetResult writeSet(const NativePath& output, std::vector<PendingMember>& pending, const MemberSettings& settings,
                   const TableBytes& tableBytes, WriteCounters& counters, const std::function<bool()>& tick,
                   uint64_t& setSize, WriteFailure& failure);

}  // namespace plenvok::set_encoding
