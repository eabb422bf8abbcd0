// A patch set file opened for reading: its header and table read and
// checked (patch_set_format.h), and its member stream read from the start.
#pragma once
#include <cstdint>
#include <string>

#include "lzma_blocks.h"
#include "patch_set_format.h"
#include "patch_set_result.h"
#include "platform/binary_file.h"

namespace plenvok::patch_set {

class SetFile {
 public:
  // Opens the file and reads its header and table. On failure `problem`
  // may say more (what in the table does not hold). A set inside a larger
  // file (an installer) lies at `offset` and takes `size` bytes (0: to the
  // end of the file).
  SetResult open(const NativePath& path, std::string& problem, uint64_t offset = 0, uint64_t size = 0);

  const SetHeader& header() const { return header_; }
  const SetTable& table() const { return table_; }
  uint64_t fileSize() const { return fileSize_; }  // the set's size

  // Makes `reader` read the member stream from its first byte.
  SetResult readMembers(BlockReader& reader);
  // Reads the whole stored member stream and checks its checksum.
  bool membersIntact();

 private:
  BinaryFile file_;
  uint64_t offset_ = 0;
  SetHeader header_;
  SetTable table_;
  uint64_t fileSize_ = 0;
};

}  // namespace plenvok::patch_set
