/*
 * Opens a patch set that may lie anywhere inside a larger file, and reads it in a fixed order: the
 * bounds, then the header, then the table, each checked before the next step uses it. open fills
 * offset_, fileSize_, header_ and table_, and readMembers and membersIntact then use these to find
 * the member stream. Both of those seek file_ to the stream's first byte themselves, so either can
 * be called after the other.
 */
#include "patch_set_file.h"

#include <algorithm>
#include <vector>

#include "checksum.h"

namespace plenvok::patch_set {

SetResult SetFile::open(const NativePath& path, std::string& problem, uint64_t offset, uint64_t size) {
  if (!file_.open(path, FileMode::Read)) return SetResult::CannotOpenSet;
  const int64_t whole = file_.size();
  if (whole < 0) return SetResult::CannotOpenSet;
  // The set must fit between offset and the file's end. Comparing size with whole minus offset
  // avoids the overflow that adding offset and size could cause.
  if (offset > uint64_t(whole) || size > uint64_t(whole) - offset || !file_.seek(int64_t(offset)))
    return SetResult::DamagedSet;
  offset_ = offset;
  // A size of 0 means "to the end": offset 100 in a 1000-byte file gives a set of 900 bytes.
  fileSize_ = size ? size : uint64_t(whole) - offset;
  uint8_t bytes[kSetHeaderSize] = {};
  const size_t got = file_.read(bytes, sizeof bytes);
  // The magic is checked before the length, so a short file that is not a set is reported as
  // NotASet rather than as damaged.
  if (!looksLikeSet(bytes, got)) return SetResult::NotASet;
  if (got != sizeof bytes) return SetResult::DamagedSet;
  switch (readSetHeader(bytes, fileSize_, header_)) {
    case ReadResult::Ok: break;
    case ReadResult::NewerFormat: return SetResult::NewerFormat;
    case ReadResult::NotASet: return SetResult::NotASet;
    default: problem = "the header does not hold"; return SetResult::DamagedSet;
  }
  if (!file_.seek(int64_t(offset_ + header_.tableOffset))) return SetResult::DamagedSet;
  BlockReader reader;
  const BlockReader::Status opened =
      reader.open(file_, header_.tableStoredSize, header_.tableSize, (header_.flags & kFlagLzma) != 0);
  if (opened == BlockReader::Status::NoMemory) return SetResult::NoMemory;
  std::vector<uint8_t> table(header_.tableSize);
  // The table must unpack to exactly tableSize bytes with nothing left over, and its checksum is
  // taken over the unpacked bytes.
  if (opened != BlockReader::Status::Ok || reader.read(table.data(), table.size()) != table.size() ||
      !reader.endedExactly() || adler32Update(kChecksumSeed, table.data(), table.size()) != header_.tableChecksum) {
    problem = "the table's checksum does not hold";
    return SetResult::DamagedSet;
  }
  switch (parseSetTable(table.data(), table.size(), header_.membersSize, table_, problem)) {
    case ReadResult::Ok: return SetResult::Ok;
    case ReadResult::UnsafePath: return SetResult::UnsafePath;
    default: return SetResult::DamagedSet;
  }
}

SetResult SetFile::readMembers(BlockReader& reader) {
  if (!file_.seek(int64_t(offset_ + header_.membersOffset))) return SetResult::DamagedSet;
  switch (reader.open(file_, header_.membersStoredSize, header_.membersSize, (header_.flags & kFlagLzma) != 0)) {
    case BlockReader::Status::Ok: return SetResult::Ok;
    case BlockReader::Status::NoMemory: return SetResult::NoMemory;
    default: return SetResult::DamagedSet;
  }
}

bool SetFile::membersIntact() {
  if (!file_.seek(int64_t(offset_ + header_.membersOffset))) return false;
  std::vector<uint8_t> buffer(1 << 16);
  uint32_t sum = kChecksumSeed;
  for (uint64_t left = header_.membersStoredSize; left > 0;) {
    const size_t n = size_t(std::min<uint64_t>(left, buffer.size()));
    if (file_.read(buffer.data(), n) != n) return false;
    sum = adler32Update(sum, buffer.data(), n);
    left -= n;
  }
  return sum == header_.membersChecksum;
}

}  // namespace plenvok::patch_set
