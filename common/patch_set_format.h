// The patch set file: a whole folder's new version, and how to build it from
// each of several old versions, in one file. docs/patch-set-format.md
// describes it byte by byte; this is its one reader and writer.
//
//   header (64 bytes)   magic, format version, where the two streams lie,
//                       their sizes and checksums
//   member stream       the members one after another (patch archives in the
//                       single-file format, and stored files), in LZMA blocks
//   table stream        versions, paths, states, members and recipes, in LZMA blocks
//
// Everything read is checked before it is used: counts and lengths against
// the limits below, paths against the path rules (patch_set_paths.h), every
// index against what it indexes, and the checksums.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plenvok::patch_set {

inline constexpr uint8_t kSetMagic[8] = {'P', 'V', 'K', 'S', 'E', 'T', 0x1A, '\n'};
inline constexpr uint16_t kSetFormatVersion = 1;
inline constexpr size_t kSetHeaderSize = 64;

// Header flags.
inline constexpr uint16_t kFlagLzma = 1;  // both streams are stored as LZMA blocks (lzma_blocks.h)
inline constexpr uint16_t kKnownFlags = kFlagLzma;

// Limits: everything a reader allocates is bounded by them.
inline constexpr uint32_t kMaxOldVersions = 32;
inline constexpr uint32_t kMaxPaths = 1000000;
inline constexpr uint64_t kMaxStates = 8000000;  // (old versions + 1) x paths
inline constexpr uint32_t kMaxLabelBytes = 255;
inline constexpr uint64_t kMaxTableBytes = uint64_t(256) << 20;

enum class EntryKind : uint8_t { Absent = 0, File = 1, Folder = 2 };

// Attributes a set carries for a file. A file that is replaced keeps its own
// and takes over only what the publisher changed between the two versions.
inline constexpr uint8_t kAttributeReadOnly = 1;
inline constexpr uint8_t kAttributeHidden = 2;
inline constexpr uint8_t kAttributeExecutable = 4;
inline constexpr uint8_t kKnownAttributes = 7;

struct EntryState {
  EntryKind kind = EntryKind::Absent;
  uint8_t attributes = 0;  // files only
  uint64_t size = 0;       // files only
  uint32_t checksum = 0;   // files only: the archive format's checksum of the content
  bool sameContent(const EntryState& other) const {
    return kind == EntryKind::File && other.kind == EntryKind::File && size == other.size &&
           checksum == other.checksum;
  }
};

enum class MemberKind : uint8_t { Archive = 1, Stored = 2 };
struct Member {
  MemberKind kind = MemberKind::Stored;
  uint64_t size = 0;      // bytes in the (unpacked) member stream
  uint32_t checksum = 0;  // of those bytes
};

// How one file of the new version is made from one old version.
enum class Recipe : uint8_t {
  Copy = 1,    // copy old file `from`, whose content is the new file's
  Patch = 2,   // decode archive `member` against old file `from`
  Stored = 3,  // take stored member `member` as it is
};
struct Build {
  uint32_t path = 0;  // a file of the new version
  uint32_t version = 0;  // an old version
  Recipe recipe = Recipe::Stored;
  uint32_t member = 0;  // Patch, Stored
  uint32_t from = 0;    // Copy, Patch: a file of that old version
};

struct SetTable {
  uint32_t oldVersions = 0;
  std::vector<std::string> labels;  // oldVersions + 1: the old ones, then the new one
  std::vector<std::string> paths;   // ascending by key, unique without regard to case
  std::vector<Member> members;      // in stream order
  std::vector<EntryState> states;   // (oldVersions + 1) x paths, version by version
  std::vector<Build> builds;        // ascending by (path, version); none where the old file is the new one

  uint32_t newVersion() const { return oldVersions; }
  const EntryState& state(uint32_t version, uint32_t path) const { return states[size_t(version) * paths.size() + path]; }
  EntryState& state(uint32_t version, uint32_t path) { return states[size_t(version) * paths.size() + path]; }
  // Offset of each member in the member stream, and one more: the total.
  std::vector<uint64_t> memberOffsets() const;
};

struct SetHeader {
  uint16_t formatVersion = kSetFormatVersion;
  uint16_t flags = 0;
  uint64_t membersOffset = kSetHeaderSize;
  uint64_t membersStoredSize = 0;
  uint64_t membersSize = 0;       // unpacked
  uint32_t membersChecksum = 0;   // of the stored bytes
  uint64_t tableOffset = 0;
  uint32_t tableStoredSize = 0;
  uint32_t tableSize = 0;         // unpacked
  uint32_t tableChecksum = 0;     // of the unpacked bytes
};

enum class ReadResult {
  Ok,
  NotASet,        // the magic differs
  NewerFormat,    // a format version or flag this reader does not know
  Damaged,        // a checksum, a length or an index does not hold
  UnsafePath,     // a stored path breaks the path rules
};

// Header bytes <-> header. readSetHeader also checks the header's own
// checksum, the flags and that the streams lie within a file of `fileSize`
// bytes, one after the other, up to its end.
void writeSetHeader(const SetHeader& header, uint8_t (&bytes)[kSetHeaderSize]);
ReadResult readSetHeader(const uint8_t (&bytes)[kSetHeaderSize], uint64_t fileSize, SetHeader& header);

// Table <-> its unpacked bytes. parseSetTable checks everything the format
// promises (limits, order, uniqueness, paths, indexes, consistency of states
// and recipes, member sizes against `membersSize`); on anything else it
// returns Damaged or UnsafePath, and `problem` says what (for messages).
std::vector<uint8_t> serializeSetTable(const SetTable& table);
ReadResult parseSetTable(const uint8_t* bytes, size_t size, uint64_t membersSize, SetTable& table,
                         std::string& problem);

// Whether a file's first bytes are a set's.
bool looksLikeSet(const uint8_t* bytes, size_t size);

}  // namespace plenvok::patch_set
