/*
 * Encodes and decodes the set's header and table, with every multi-byte number stored
 * little-endian by put and get. The header is a fixed block whose last four bytes hold a checksum
 * of the first 60. The table holds four counts, then the label and path texts, then fixed-size
 * member, state and recipe records, in that order. parseSetTable reads the same layout that
 * serializeSetTable writes, and refuses any table whose counts, order, indexes or states disagree,
 * so callers can index the result without further checks.
 */
#include "patch_set_format.h"

#include <algorithm>
#include <cstring>

#include "byte_io.h"
#include "checksum.h"
#include "patch_set_paths.h"

namespace plenvok::patch_set {
namespace {

// Record widths in bytes. A member is kind 1 + size 8 + checksum 4. A state is kind 1 + attributes
// 1 + size 8 + checksum 4. A build is path 4 + version 4 + recipe 1 + member 4 + from 4.
constexpr size_t kMemberRecord = 13;
constexpr size_t kStateRecord = 14;
constexpr size_t kBuildRecord = 17;

// Little-endian: byte i holds bits 8i to 8i+7, so put(at, 0x0102, 2) writes 02 01 and get reads
// them back as 0x0102.
void put(uint8_t* at, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) at[i] = uint8_t(v >> (8 * i));
}
uint64_t get(const uint8_t* at, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v |= uint64_t(at[i]) << (8 * i);
  return v;
}

}  // namespace

// Prefix sums of the member sizes: sizes 5 and 3 give offsets 0, 5 and 8, the last being the
// stream's total.
std::vector<uint64_t> SetTable::memberOffsets() const {
  std::vector<uint64_t> offsets(members.size() + 1, 0);
  for (size_t i = 0; i < members.size(); ++i) offsets[i + 1] = offsets[i] + members[i].size;
  return offsets;
}

bool looksLikeSet(const uint8_t* bytes, size_t size) {
  return size >= sizeof kSetMagic && std::memcmp(bytes, kSetMagic, sizeof kSetMagic) == 0;
}

void writeSetHeader(const SetHeader& h, uint8_t (&b)[kSetHeaderSize]) {
  // Zeroing first sets every byte that no field covers to 0, so equal headers always produce equal
  // bytes and an equal checksum at 60.
  std::memset(b, 0, sizeof b);
  std::memcpy(b, kSetMagic, sizeof kSetMagic);
  put(b + 8, h.formatVersion, 2);
  put(b + 10, h.flags, 2);
  put(b + 12, h.membersOffset, 8);
  put(b + 20, h.membersStoredSize, 8);
  put(b + 28, h.membersSize, 8);
  put(b + 36, h.membersChecksum, 4);
  put(b + 40, h.tableOffset, 8);
  put(b + 48, h.tableStoredSize, 4);
  put(b + 52, h.tableSize, 4);
  put(b + 56, h.tableChecksum, 4);
  put(b + 60, adler32Update(kChecksumSeed, b, 60), 4);
}

// Checks run in this order: the magic, then the header's own checksum, then version and flags, and
// only then the layout. A newer format therefore reads as NewerFormat rather than as Damaged.
ReadResult readSetHeader(const uint8_t (&b)[kSetHeaderSize], uint64_t fileSize, SetHeader& h) {
  if (!looksLikeSet(b, sizeof b)) return ReadResult::NotASet;
  if (get(b + 60, 4) != adler32Update(kChecksumSeed, b, 60)) return ReadResult::Damaged;
  h.formatVersion = uint16_t(get(b + 8, 2));
  h.flags = uint16_t(get(b + 10, 2));
  if (h.formatVersion != kSetFormatVersion || (h.flags & ~kKnownFlags)) return ReadResult::NewerFormat;
  h.membersOffset = get(b + 12, 8);
  h.membersStoredSize = get(b + 20, 8);
  h.membersSize = get(b + 28, 8);
  h.membersChecksum = uint32_t(get(b + 36, 4));
  h.tableOffset = get(b + 40, 8);
  h.tableStoredSize = uint32_t(get(b + 48, 4));
  h.tableSize = uint32_t(get(b + 52, 4));
  h.tableChecksum = uint32_t(get(b + 56, 4));
  // The streams follow the header and each other, and end the file.
  if (h.membersOffset != kSetHeaderSize || h.membersStoredSize > fileSize - kSetHeaderSize ||
      h.tableOffset != h.membersOffset + h.membersStoredSize || h.tableStoredSize != fileSize - h.tableOffset ||
      h.tableSize > kMaxTableBytes || fileSize < kSetHeaderSize)
    return ReadResult::Damaged;
  // Unpacked sizes of a plain stream are its stored sizes.
  if (!(h.flags & kFlagLzma) && (h.membersSize != h.membersStoredSize || h.tableSize != h.tableStoredSize))
    return ReadResult::Damaged;
  return ReadResult::Ok;
}

// The numbers of labels and states are not written, since the reader derives both from oldVersions
// and the path count. The fixed records go into a single resize of the output: members, then
// states, then builds.
std::vector<uint8_t> serializeSetTable(const SetTable& t) {
  ByteWriter w;
  w.u32(t.oldVersions);
  w.u32(uint32_t(t.paths.size()));
  w.u32(uint32_t(t.members.size()));
  w.u32(uint32_t(t.builds.size()));
  for (const std::string& label : t.labels) w.text(label);
  for (const std::string& path : t.paths) w.text(path);
  std::vector<uint8_t>& out = w.bytes();
  size_t at = out.size();
  out.resize(at + t.members.size() * kMemberRecord + t.states.size() * kStateRecord + t.builds.size() * kBuildRecord);
  for (const Member& m : t.members) {
    out[at] = uint8_t(m.kind);
    put(&out[at + 1], m.size, 8);
    put(&out[at + 9], m.checksum, 4);
    at += kMemberRecord;
  }
  for (const EntryState& s : t.states) {
    out[at] = uint8_t(s.kind);
    out[at + 1] = s.attributes;
    put(&out[at + 2], s.size, 8);
    put(&out[at + 10], s.checksum, 4);
    at += kStateRecord;
  }
  for (const Build& b : t.builds) {
    put(&out[at], b.path, 4);
    put(&out[at + 4], b.version, 4);
    out[at + 8] = uint8_t(b.recipe);
    put(&out[at + 9], b.member, 4);
    put(&out[at + 13], b.from, 4);
    at += kBuildRecord;
  }
  return std::move(out);
}

ReadResult parseSetTable(const uint8_t* bytes, size_t size, uint64_t membersSize, SetTable& t, std::string& problem) {
  auto damaged = [&](const std::string& what) {
    problem = what;
    return ReadResult::Damaged;
  };
  ByteReader r(bytes, size);
  // Resetting t first means nothing of a table parsed earlier survives into this one.
  t = SetTable{};
  t.oldVersions = r.u32();
  const uint32_t pathCount = r.u32(), memberCount = r.u32(), buildCount = r.u32();
  if (!r.ok()) return damaged("the table is cut short");
  if (t.oldVersions == 0 || t.oldVersions > kMaxOldVersions) return damaged("the number of old versions is out of range");
  const uint64_t versions = uint64_t(t.oldVersions) + 1;
  // Here versions is at most 33 and pathCount at most kMaxPaths, so their product in 64 bits
  // cannot overflow.
  if (pathCount > kMaxPaths || versions * pathCount > kMaxStates) return damaged("the number of paths is out of range");
  // Every record takes room in the table: counts that the bytes left cannot
  // hold are refused before anything is allocated for them.
  const uint64_t fixedRecords = uint64_t(memberCount) * kMemberRecord + versions * pathCount * kStateRecord +
                                uint64_t(buildCount) * kBuildRecord;
  // Each label and path is counted as at least two bytes. Example: 2 old versions, 10 paths, 4
  // members and 5 builds give 3 x 10 x 14 + 4 x 13 + 5 x 17 = 557 bytes of records, plus 26 for
  // the texts, and this total must not exceed what remains.
  if (fixedRecords + 2 * (versions + pathCount) > r.left()) return damaged("the table's counts exceed its size");

  t.labels.resize(size_t(versions));
  for (std::string& label : t.labels)
    if (!r.text(label, kMaxLabelBytes)) return damaged("a version label is cut short or too long");
  t.paths.resize(pathCount);
  std::vector<std::u16string> keys(pathCount);
  for (uint32_t i = 0; i < pathCount; ++i) {
    if (!r.text(t.paths[i], 4 * kMaxPathUnits)) return damaged("a path is cut short or too long");
    const PathProblem rule = checkSetPath(t.paths[i]);
    if (rule != PathProblem::None) {
      problem = "path " + std::to_string(i) + " is " + pathProblemText(rule);
      return ReadResult::UnsafePath;
    }
    keys[i] = pathKey(t.paths[i]);
    // Keys must strictly ascend. Two paths with equal keys differ only in case and would name one
    // file on Windows, so that case is UnsafePath; any other disorder is Damaged.
    if (i > 0 && !(keys[i - 1] < keys[i])) {
      problem = "paths are out of order or equal without regard to case ('" + t.paths[i] + "')";
      return keys[i] == keys[i - 1] ? ReadResult::UnsafePath : ReadResult::Damaged;
    }
  }
  // After the texts, exactly the fixed records must remain. The loops below read them through a
  // raw pointer and rely on this.
  if (r.left() != fixedRecords) return damaged("the table's size does not match its contents");

  const uint8_t* at = bytes + (size - r.left());
  t.members.resize(memberCount);
  uint64_t total = 0;
  for (Member& m : t.members) {
    m.kind = MemberKind(at[0]);
    m.size = get(at + 1, 8);
    m.checksum = uint32_t(get(at + 9, 4));
    at += kMemberRecord;
    if (m.kind != MemberKind::Archive && m.kind != MemberKind::Stored) return damaged("a member of unknown kind");
    // Comparing with membersSize minus the running total cannot overflow, as adding m.size to
    // total first could.
    if (m.size > membersSize - total) return damaged("the members are larger than the member stream");
    total += m.size;
  }
  if (total != membersSize) return damaged("the members do not fill the member stream");

  t.states.resize(size_t(versions * pathCount));
  for (EntryState& s : t.states) {
    s.kind = EntryKind(at[0]);
    s.attributes = at[1];
    s.size = get(at + 2, 8);
    s.checksum = uint32_t(get(at + 10, 4));
    at += kStateRecord;
    if (s.kind != EntryKind::Absent && s.kind != EntryKind::File && s.kind != EntryKind::Folder)
      return damaged("an entry of unknown kind");
    if (s.attributes & ~kKnownAttributes) return damaged("unknown attributes");
    // Only files carry attributes, size and checksum; for folders and absent entries all three
    // must be 0.
    if (s.kind != EntryKind::File && (s.attributes || s.size || s.checksum))
      return damaged("a folder or an absent entry with a size");
  }
  // Every present entry lies in a folder of the same version: the parent is
  // a listed path (it sorts before its children) and is a folder there.
  for (uint32_t p = 0; p < pathCount; ++p) {
    const std::string_view parent = parentOf(t.paths[p]);
    uint32_t parentIndex = 0;
    if (!parent.empty()) {
      const std::u16string key = pathKey(parent);
      // A parent sorts before its children, so only the keys before p are searched. The byte
      // comparison after the search also requires the parent's spelling, case included, to equal
      // the child's prefix.
      auto found = std::lower_bound(keys.begin(), keys.begin() + p, key);
      parentIndex = uint32_t(found - keys.begin());
      if (found == keys.begin() + p || *found != key || t.paths[parentIndex] != parent)
        return damaged("'" + t.paths[p] + "' lies in a folder the table does not list");
    }
    bool present = false;
    for (uint32_t v = 0; v < versions; ++v) {
      if (t.state(v, p).kind == EntryKind::Absent) continue;
      present = true;
      if (!parent.empty() && t.state(v, parentIndex).kind != EntryKind::Folder)
        return damaged("'" + t.paths[p] + "' lies in something that is not a folder");
    }
    if (!present) return damaged("'" + t.paths[p] + "' is in no version");
  }

  t.builds.resize(buildCount);
  uint64_t previous = 0;
  for (uint32_t i = 0; i < buildCount; ++i) {
    Build& b = t.builds[i];
    b.path = uint32_t(get(at, 4));
    b.version = uint32_t(get(at + 4, 4));
    b.recipe = Recipe(at[8]);
    b.member = uint32_t(get(at + 9, 4));
    b.from = uint32_t(get(at + 13, 4));
    at += kBuildRecord;
    // Recipes exist only for old versions; a version equal to oldVersions would be the new version
    // itself.
    if (b.path >= pathCount || b.version >= t.oldVersions) return damaged("a recipe names no file");
    // Builds ascend by path, then version. With 3 versions, path 2 and version 1 give order 7, and
    // the next build must give more than 7, so no pair can appear twice.
    const uint64_t order = uint64_t(b.path) * versions + b.version;
    if (i > 0 && order <= previous) return damaged("recipes out of order");
    previous = order;
    const EntryState& made = t.state(t.newVersion(), b.path);
    if (made.kind != EntryKind::File) return damaged("a recipe for something that is not a new file");
    if (t.state(b.version, b.path).sameContent(made)) return damaged("a recipe for a file that does not change");
    switch (b.recipe) {
      case Recipe::Copy:
        if (b.from >= pathCount || !t.state(b.version, b.from).sameContent(made))
          return damaged("a copy from a file of other content");
        break;
      case Recipe::Patch:
        if (b.member >= memberCount || t.members[b.member].kind != MemberKind::Archive || b.from >= pathCount ||
            t.state(b.version, b.from).kind != EntryKind::File)
          return damaged("a patch recipe names no archive or no old file");
        break;
      case Recipe::Stored:
        // A stored member is the new file's content itself, so its size and checksum must equal
        // those of the new state.
        if (b.member >= memberCount || t.members[b.member].kind != MemberKind::Stored ||
            t.members[b.member].size != made.size || t.members[b.member].checksum != made.checksum)
          return damaged("a stored recipe names a member of other content");
        break;
      default: return damaged("a recipe of unknown kind");
    }
  }
  return ReadResult::Ok;
}

}  // namespace plenvok::patch_set
