// The patch set format: path rules, the table and header as written and as
// read back, and what a reader refuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/checksum.h"
#include "common/lzma_blocks.h"
#include "common/patch_set_file.h"
#include "common/patch_set_format.h"
#include "common/patch_set_paths.h"
#include "common/payload_packer.h"
#include "testing/test_files.h"

namespace plenvok::patch_set {
namespace {

namespace fs = std::filesystem;

// Each case names the one problem checkSetPath reports. The limits show at their edges: 255 ASCII
// bytes pass as one component while 256 give ComponentTooLong, and longPath holds 110 components
// of 9 bytes plus "z", 1101 bytes in all, so only its total length is too long. Backslash and
// colon are refused as characters, so "a\\..\\b" never reaches the dot rule. Device names match in
// any case and also with an extension.
TEST(SetPaths, NormalFormAndEveryRule) {
  const std::string longName(256, 'x');
  std::string longPath;
  // Adds "abcdefghi/" 110 times.
  for (int i = 0; i < 110; ++i) longPath += "abcdefghi/";
  longPath += "z";
  const struct {
    std::string path;
    PathProblem problem;
  } cases[] = {
      {"a.txt", PathProblem::None},
      {"bin/x64/tool.exe", PathProblem::None},
      {"donn\xC3\xA9\x65s/\xC3\xA9t\xC3\xA9 \xE2\x84\xA2.txt", PathProblem::None},
      {".hidden/.config", PathProblem::None},
      {std::string(255, 'n'), PathProblem::None},
      {"", PathProblem::Empty},
      {"/etc/passwd", PathProblem::EmptyComponent},
      {"a/", PathProblem::EmptyComponent},
      {"a//b", PathProblem::EmptyComponent},
      {".", PathProblem::DotComponent},
      {"a/../../b", PathProblem::DotComponent},
      {"a\\..\\b", PathProblem::ForbiddenCharacter},
      {"C:x", PathProblem::ForbiddenCharacter},
      {"file.txt:stream", PathProblem::ForbiddenCharacter},
      {"a*b", PathProblem::ForbiddenCharacter},
      {"CON", PathProblem::DeviceName},
      {"dir/nul.txt", PathProblem::DeviceName},
      {"com1", PathProblem::DeviceName},
      {"name.", PathProblem::TrailingDotOrSpace},
      {"dir /x", PathProblem::TrailingDotOrSpace},
      {"a\x01z", PathProblem::ControlCharacter},
      {"a\xC2\x85z", PathProblem::ControlCharacter},  // U+0085
      {"invoice\xE2\x80\xAEtxt.exe", PathProblem::BidiControl},  // U+202E
      {"\xE2\x81\xA6x", PathProblem::BidiControl},  // U+2066
      {".plenvok/journal", PathProblem::WorkFolder},
      {".PLENVOK", PathProblem::WorkFolder},
      {longName, PathProblem::ComponentTooLong},
      {longPath, PathProblem::TooLong},
      {"\xC0\xAF", PathProblem::NotUtf8},            // an overlong '/'
      {"\xED\xA0\x80", PathProblem::NotUtf8},        // a surrogate
      {"\xF4\x90\x80\x80", PathProblem::NotUtf8},    // beyond U+10FFFF
      {"ab\xE2\x82", PathProblem::NotUtf8},          // cut short
  };
  for (const auto& c : cases) EXPECT_EQ(checkSetPath(c.path), c.problem) << c.path;
}

TEST(SetPaths, KeysIgnoreCaseAsWindowsDoes) {
  // Keys fold case beyond ASCII as well: accented Latin, Greek with its final sigma, and Cyrillic
  // ё all meet their capitals.
  EXPECT_EQ(pathKey("ReadMe.TXT"), pathKey("README.txt"));
  EXPECT_EQ(pathKey("\xC3\xA9t\xC3\xA9"), pathKey("\xC3\x89T\xC3\x89"));            // été / ÉTÉ
  EXPECT_EQ(pathKey("\xCF\x83\xCF\x82"), pathKey("\xCE\xA3\xCE\xA3"));              // σς / ΣΣ
  EXPECT_EQ(pathKey("\xD0\xB4\xD1\x91"), pathKey("\xD0\x94\xD0\x81"));              // дё / ДЁ
  EXPECT_NE(pathKey("a"), pathKey("b"));
  // A folder sorts before what it holds.
  EXPECT_TRUE(keyLess("lib", "lib/a"));
  EXPECT_TRUE(keyLess("Lib/a", "lib/b"));
}

// A small but complete table: two old versions and a new one.
SetTable sampleTable() {
  // states is a flat grid of one EntryState per version and path, reached through state(v, p);
  // versions 0 and 1 are the old ones and 2 ("2.0") is the new one. bin is a folder in every
  // version, app.exe differs in each, and data.bin is the same in all three. new.txt exists only
  // in the new version, and old.txt only in version 0, with the same size and checksum as new.txt.
  SetTable t;
  t.oldVersions = 2;
  t.labels = {"1.0", "1.1", "2.0"};
  t.paths = {"bin", "bin/app.exe", "data.bin", "new.txt", "old.txt"};
  // Members lie back to back, 100 bytes and then 5, 105 in all, which is the count that parse
  // passes by default.
  t.members = {{MemberKind::Archive, 100, 7}, {MemberKind::Stored, 5, 9}};
  t.states.resize(3 * t.paths.size());
  auto file = [](uint64_t size, uint32_t sum) { return EntryState{EntryKind::File, 0, size, sum}; };
  for (uint32_t v = 0; v < 3; ++v) t.state(v, 0) = {EntryKind::Folder};
  t.state(0, 1) = file(1000, 1);
  t.state(1, 1) = file(1001, 2);
  t.state(2, 1) = file(1002, 3);
  t.state(0, 2) = t.state(1, 2) = t.state(2, 2) = file(50, 4);
  t.state(2, 3) = file(5, 9);
  t.state(0, 4) = file(5, 9);
  // Each build gives path, old version, recipe, member and source path, in order of path and then
  // version. app.exe is patched from itself with member 0, the archive. new.txt is copied from
  // old.txt for version 0, which holds that content, and for version 1 it is taken from the stored
  // member 1, whose 5 and 9 match new.txt's size and checksum.
  t.builds = {{1, 0, Recipe::Patch, 0, 1}, {1, 1, Recipe::Patch, 0, 1}, {3, 0, Recipe::Copy, 0, 4},
              {3, 1, Recipe::Stored, 1, 0}};
  return t;
}

// The problem text is discarded, so only the result is checked; members is the member stream size
// the table is checked against.
ReadResult parse(const std::vector<uint8_t>& bytes, SetTable& out, uint64_t members = 105) {
  std::string problem;
  return parseSetTable(bytes.data(), bytes.size(), members, out, problem);
}

TEST(SetTableFormat, ReadsBackWhatWasWritten) {
  const SetTable t = sampleTable();
  SetTable back;
  ASSERT_EQ(parse(serializeSetTable(t), back), ReadResult::Ok);
  EXPECT_EQ(back.labels, t.labels);
  EXPECT_EQ(back.paths, t.paths);
  EXPECT_EQ(back.state(1, 1).size, 1001u);
  EXPECT_EQ(back.builds.size(), 4u);
  EXPECT_EQ(back.builds[2].recipe, Recipe::Copy);
  // One offset per member start, then the end: 0, 100 and 100 + 5.
  EXPECT_EQ(back.memberOffsets(), (std::vector<uint64_t>{0, 100, 105}));
}

TEST(SetTableFormat, RefusesWhatDoesNotHold) {
  const struct {
    const char* what;
    void (*change)(SetTable&);
    ReadResult expected;
  } cases[] = {
      {"unsafe path", [](SetTable& t) { t.paths[2] = "../data.bin"; }, ReadResult::UnsafePath},
      {"paths equal but for case", [](SetTable& t) { t.paths[3] = "NEW.txt", t.paths[4] = "new.TXT"; },
       ReadResult::UnsafePath},
      {"paths out of order", [](SetTable& t) { std::swap(t.paths[2], t.paths[3]); }, ReadResult::Damaged},
      {"no old version", [](SetTable& t) { t.oldVersions = 0; }, ReadResult::Damaged},
      {"parent not listed", [](SetTable& t) { t.paths[1] = "bim/app.exe"; }, ReadResult::Damaged},
      {"parent is a file", [](SetTable& t) { t.state(0, 0) = {EntryKind::File, 0, 1, 1}; }, ReadResult::Damaged},
      {"unknown kind", [](SetTable& t) { t.state(0, 2).kind = EntryKind(7); }, ReadResult::Damaged},
      {"folder with a size", [](SetTable& t) { t.state(0, 0).size = 3; }, ReadResult::Damaged},
      {"path in no version", [](SetTable& t) { t.state(2, 3) = {}; t.builds.resize(2); }, ReadResult::Damaged},
      {"member beyond the stream", [](SetTable& t) { t.members[0].size = 1000; }, ReadResult::Damaged},
      {"recipe for an unchanged file", [](SetTable& t) { t.builds[0].path = 2; }, ReadResult::Damaged},
      {"recipes out of order", [](SetTable& t) { std::swap(t.builds[0], t.builds[1]); }, ReadResult::Damaged},
      {"copy of other content", [](SetTable& t) { t.builds[2].from = 2; }, ReadResult::Damaged},
      {"patch from a stored member", [](SetTable& t) { t.builds[0].member = 1; }, ReadResult::Damaged},
      {"stored of other size", [](SetTable& t) { t.members[1].size = 4, t.members[0].size = 101; },
       ReadResult::Damaged},
      {"recipe of unknown kind", [](SetTable& t) { t.builds[3].recipe = Recipe(9); }, ReadResult::Damaged},
      {"old version out of range", [](SetTable& t) { t.builds[3].version = 2; }, ReadResult::Damaged},
  };
  // Each case changes one thing in a fresh sampleTable and parses its serialization. Breaking a
  // path rule, including two paths with equal keys, gives UnsafePath, and every other broken rule
  // gives Damaged. Some cases rest on sampleTable's numbers: member sizes of 101 and 4 still total
  // 105, so only the stored member's size mismatch is wrong, and version 2 is the new version, not
  // an old one that a build may name.
  for (const auto& c : cases) {
    SetTable t = sampleTable();
    c.change(t);
    SetTable back;
    EXPECT_EQ(parse(serializeSetTable(t), back), c.expected) << c.what;
  }
}

TEST(SetTableFormat, EveryCutAndHugeCountIsRefused) {
  const std::vector<uint8_t> bytes = serializeSetTable(sampleTable());
  SetTable back;
  // Every strict prefix, from empty to one byte short, must be refused.
  for (size_t n = 0; n < bytes.size(); ++n)
    EXPECT_NE(parse(std::vector<uint8_t>(bytes.begin(), bytes.begin() + n), back), ReadResult::Ok) << n;
  // A count that the bytes cannot hold is refused before anything is allocated for it.
  std::vector<uint8_t> huge = bytes;
  huge[8] = huge[9] = huge[10] = huge[11] = 0xFF;  // members
  EXPECT_EQ(parse(huge, back), ReadResult::Damaged);
}

TEST(SetHeaderFormat, ChecksumLayoutAndVersion) {
  SetHeader h;
  h.flags = kFlagLzma;
  h.membersStoredSize = 1000;
  h.membersSize = 5000;
  h.tableOffset = kSetHeaderSize + 1000;
  h.tableStoredSize = 200;
  h.tableSize = 900;
  uint8_t bytes[kSetHeaderSize];
  writeSetHeader(h, bytes);
  // The header has to account for the whole file: 1200 is the 1000 stored member bytes plus the
  // 200 stored table bytes, so a file one byte longer or shorter is Damaged.
  const uint64_t fileSize = kSetHeaderSize + 1200;
  SetHeader back;
  ASSERT_EQ(readSetHeader(bytes, fileSize, back), ReadResult::Ok);
  EXPECT_EQ(back.tableSize, 900u);
  EXPECT_EQ(readSetHeader(bytes, fileSize + 1, back), ReadResult::Damaged);  // something behind the table
  EXPECT_EQ(readSetHeader(bytes, fileSize - 1, back), ReadResult::Damaged);  // cut short
  // Flipping bit 4 of any byte from offset 8 on must be caught.
  for (size_t i = 8; i < kSetHeaderSize; ++i) {
    uint8_t flipped[kSetHeaderSize];
    std::copy(bytes, bytes + kSetHeaderSize, flipped);
    flipped[i] ^= 0x10;
    EXPECT_EQ(readSetHeader(flipped, fileSize, back), ReadResult::Damaged) << i;
  }
  // writeSetHeader writes the whole header anew, so the higher version is reported as NewerFormat
  // rather than as damage. The first byte is replaced while the version is still 2, and NotASet
  // wins, so the magic is checked before the version.
  h.formatVersion = 2;
  writeSetHeader(h, bytes);
  EXPECT_EQ(readSetHeader(bytes, fileSize, back), ReadResult::NewerFormat);
  bytes[0] = 'X';
  EXPECT_EQ(readSetHeader(bytes, fileSize, back), ReadResult::NotASet);
}

// Packs all of raw as one stream: the input callback cuts each request down to what is left of
// raw, and the sink appends to out.
std::vector<uint8_t> pack(const std::vector<uint8_t>& raw) {
  std::vector<uint8_t> out;
  size_t at = 0;
  const PackInput in = [&](uint8_t* d, size_t& n) {
    n = std::min(n, raw.size() - at);
    std::copy_n(raw.begin() + at, n, d);
    at += n;
    return true;
  };
  const PackedBytes sink = [&](const uint8_t* b, size_t n) {
    out.insert(out.end(), b, b + n);
    return true;
  };
  EXPECT_EQ(packStream(in, raw.size(), sink, PackSettings{}), PackResult::Ok);
  return out;
}

// A stream as the set writer stores it: LZMA blocks of `block` bytes, each
// behind its two sizes.
std::vector<uint8_t> packBlocks(const std::vector<uint8_t>& raw, size_t block) {
  std::vector<uint8_t> out;
  // Each block holds up to block bytes of raw; the last one holds the remainder.
  for (size_t at = 0; at < raw.size(); at += block) {
    const std::vector<uint8_t> piece(raw.begin() + at, raw.begin() + std::min(raw.size(), at + block));
    const std::vector<uint8_t> packed = pack(piece);
    // The packed size and then the raw size, each as a 4-byte little-endian word, come before the
    // packed bytes. With the 100000 bytes below and a block of 30000 there are four blocks, of
    // 30000, 30000, 30000 and 10000 raw bytes, and bytes 0 to 3 and 4 to 7 hold the first block's
    // two sizes.
    for (uint32_t word : {uint32_t(packed.size()), uint32_t(piece.size())})
      for (int i = 0; i < 4; ++i) out.push_back(uint8_t(word >> (8 * i)));
    out.insert(out.end(), packed.begin(), packed.end());
  }
  return out;
}

TEST(BlockReaderTest, ReadsAcrossBlocksAndRefusesSizesThatLie) {
  const test::Bytes random = test::randomBytes(50000, 4);
  // The same 50000 random bytes twice.
  std::vector<uint8_t> raw(random.begin(), random.end());
  raw.insert(raw.end(), random.begin(), random.end());
  const std::vector<uint8_t> stored = packBlocks(raw, 30000);
  auto readAll = [&](const std::vector<uint8_t>& bytes, std::vector<uint8_t>& back) {
    MemoryStream in(bytes.data(), bytes.size());
    BlockReader reader;
    if (reader.open(in, bytes.size(), raw.size(), true) != BlockReader::Status::Ok) return false;
    back.assign(raw.size(), 0);
    size_t at = 0;
    // Pieces of 7, 15, 31 and so on make reads start and end at varying points against the block
    // edges; success also needs endedExactly.
    for (size_t piece = 7; at < back.size(); piece = piece * 2 + 1) {
      const size_t got = reader.read(back.data() + at, std::min(piece, back.size() - at));
      // A zero read stops the loop, and readAll then fails because fewer bytes than raw came back.
      if (got == 0) break;
      at += got;
    }
    return at == back.size() && reader.endedExactly();
  };
  std::vector<uint8_t> back;
  ASSERT_TRUE(readAll(stored, back));
  EXPECT_EQ(back, raw);
  const struct {
    size_t at;
    uint32_t value;
  } lies[] = {{4, 0}, {4, 30001}, {4, 0x7FFFFFFF}, {0, 0xFFFFFF}, {0, 3}};
  // Each lie rewrites the first block's raw size at byte 4 (to 0, one over 30000, or a huge value)
  // or its packed size at byte 0 (huge or 3), and the read must then fail or give back something
  // other than raw.
  for (const auto& lie : lies) {
    std::vector<uint8_t> bad = stored;
    for (int i = 0; i < 4; ++i) bad[lie.at + i] = uint8_t(lie.value >> (8 * i));
    EXPECT_FALSE(readAll(bad, back) && back == raw) << lie.at << " " << lie.value;
  }
  // Cuts at 0 and 5 end before the first block's two size words are complete; the cut at half and
  // the cut one byte short end inside packed data.
  for (size_t cut : {size_t(0), size_t(5), stored.size() / 2, stored.size() - 1}) {
    const std::vector<uint8_t> cutShort(stored.begin(), stored.begin() + cut);
    EXPECT_FALSE(readAll(cutShort, back)) << cut;
  }
}

class SetFileTest : public ::testing::Test {
 protected:
  // Each test gets its own folder under the temp directory, named after the run's random seed, and
  // TearDown removes it together with everything written there.
  void SetUp() override {
    dir = fs::temp_directory_path() / ("plenvok-set-file-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  // A set file as the encoder lays it out: header, members, table.
  fs::path write(const SetTable& t, const std::vector<uint8_t>& members) {
    // The members are stored in 64-byte blocks and the table in blocks of 1 << 20, one block for a
    // table this small. membersChecksum covers the stored member bytes, while tableChecksum covers
    // the table before packing.
    const std::vector<uint8_t> table = serializeSetTable(t);
    const std::vector<uint8_t> storedMembers = packBlocks(members, 64), storedTable = packBlocks(table, 1 << 20);
    SetHeader h;
    h.flags = kFlagLzma;
    h.membersStoredSize = storedMembers.size();
    h.membersSize = members.size();
    h.membersChecksum = adler32Update(kChecksumSeed, storedMembers.data(), storedMembers.size());
    // The stored table starts right after the header and the stored members.
    h.tableOffset = kSetHeaderSize + storedMembers.size();
    h.tableStoredSize = uint32_t(storedTable.size());
    h.tableSize = uint32_t(table.size());
    h.tableChecksum = adler32Update(kChecksumSeed, table.data(), table.size());
    uint8_t header[kSetHeaderSize];
    writeSetHeader(h, header);
    test::Bytes file(kSetHeaderSize + storedMembers.size() + storedTable.size());
    std::copy_n(header, kSetHeaderSize, file.begin());
    std::copy(storedMembers.begin(), storedMembers.end(), file.begin() + kSetHeaderSize);
    std::copy(storedTable.begin(), storedTable.end(), file.begin() + kSetHeaderSize + storedMembers.size());
    const fs::path path = dir / "set.pvks";
    EXPECT_TRUE(test::writeAll(path, file));
    return path;
  }
  fs::path dir;
};

TEST_F(SetFileTest, OpensAndReadsMembersAndRefusesDamage) {
  // 105 bytes, the total of sampleTable's members, 100 + 5.
  std::vector<uint8_t> members(105, 'm');
  const fs::path path = write(sampleTable(), members);
  {
    // This SetFile goes out of scope before the file is rewritten below.
    SetFile set;
    std::string problem;
    ASSERT_EQ(set.open(path, problem), SetResult::Ok) << problem;
    EXPECT_EQ(set.table().paths.size(), 5u);
    EXPECT_TRUE(set.membersIntact());
    BlockReader reader;
    ASSERT_EQ(set.readMembers(reader), SetResult::Ok);
    std::vector<uint8_t> back(105);
    EXPECT_EQ(reader.read(back.data(), back.size()), 105u);
    EXPECT_EQ(back, members);
  }
  const test::Bytes whole = test::readAll(path);
  {
    // Inside a larger file, with something behind it (an installer's signature).
    test::Bytes container(100, 'p');
    container.insert(container.end(), whole.begin(), whole.end());
    container.insert(container.end(), 30, 's');
    test::writeAll(dir / "container.bin", container);
    SetFile set;
    std::string problem;
    // Offset 100 and length whole.size() pick the set out of the container; one byte more of
    // length takes in a trailing 's' and is refused as damage.
    EXPECT_EQ(set.open(dir / "container.bin", problem, 100, whole.size()), SetResult::Ok) << problem;
    EXPECT_TRUE(set.membersIntact());
    EXPECT_EQ(set.open(dir / "container.bin", problem, 100, whole.size() + 1), SetResult::DamagedSet);
  }
  struct {
    size_t at;
    SetResult expected;
  } flips[] = {{0, SetResult::NotASet}, {20, SetResult::DamagedSet}, {whole.size() - 3, SetResult::DamagedSet}};
  // Byte 0 breaks the magic, byte 20 lies in the header, and whole.size() - 3 lies in the stored
  // table; each damaged copy is written over path before it is opened.
  for (const auto& f : flips) {
    test::Bytes bad = whole;
    bad[f.at] ^= 0x21;
    test::writeAll(path, bad);
    SetFile set;
    std::string problem;
    EXPECT_EQ(set.open(path, problem), f.expected) << f.at;
  }
  // Damage inside the members shows in their checksum.
  test::Bytes bad = whole;
  // kSetHeaderSize + 8 lies past the first member block's two size words, inside its packed bytes.
  // open still succeeds, and only membersIntact reports the damage, because write's checksum
  // covers the stored member bytes.
  bad[kSetHeaderSize + 8] ^= 1;
  test::writeAll(path, bad);
  SetFile set;
  std::string problem;
  ASSERT_EQ(set.open(path, problem), SetResult::Ok);
  EXPECT_FALSE(set.membersIntact());
  // A file one byte short of whole is refused when it is opened.
  test::writeAll(path, test::Bytes(whole.begin(), whole.end() - 1));
  EXPECT_EQ(SetFile().open(path, problem), SetResult::DamagedSet);
}

}  // namespace
}  // namespace plenvok::patch_set
