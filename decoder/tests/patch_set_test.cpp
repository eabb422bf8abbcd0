// Patch sets through both libraries: generated folders of several versions
// (nested folders, empty files and folders, read-only files, names beyond
// ASCII, a moved file, a file that becomes a folder and a folder that
// becomes a file) and the real package folders when they were fetched
// (tools/fetch_folders.sh), updated in place and into a new folder from
// every version a set knows; what a set refuses, with the folder untouched;
// and updates cut off at every step of their journal, then repaired.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/checksum.h"
#include "common/patch_set_format.h"
#include "common/payload_packer.h"
#include "common/platform/folder.h"
#include "decoder/plenvok_decode_set.h"
#include "decoder/set_journal.h"
#include "encoder/plenvok_encode_set.h"
#include "testing/folder_tree.h"

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace plenvok {
namespace {

using namespace test;
namespace fs = std::filesystem;

// A copy of `bytes` with a few runs inserted, deleted and replaced, so that
// what follows an edit shifts.
Bytes edited(Bytes bytes, uint32_t seed) {
  const Bytes noise = randomBytes(4096, seed);
  // Walks at most five edit points, the first at a seventh of the length and each later one a
  // fifth of the current length further on; `k % 3` picks insert, delete or overwrite. For 300000
  // bytes: insert 100 at 42857, erase 300 at 102877, overwrite 64 at 162837, insert 250 at 222797,
  // erase 300 at 282807. An empty input gets no edit, because the `at < bytes.size()` test fails
  // at once.
  for (size_t k = 0, at = bytes.size() / 7; k < 5 && at < bytes.size(); ++k, at += bytes.size() / 5) {
    switch (k % 3) {
      // Inserts 100 + 50·k bytes of noise. Since k stays below 5, that is at most 300, well inside
      // the 4096 noise bytes.
      case 0: bytes.insert(bytes.begin() + at, noise.begin(), noise.begin() + 100 + 50 * k); break;
      // The erase is clipped at the end of the data, so a point near the tail removes fewer than
      // 300 bytes.
      case 1: bytes.erase(bytes.begin() + at, bytes.begin() + std::min(bytes.size(), at + 300)); break;
      // Overwrites without changing the length, clipped to the bytes left after `at`.
      default: std::copy_n(noise.begin(), std::min<size_t>(64, bytes.size() - at), bytes.begin() + at); break;
    }
  }
  return bytes;
}

// A u8 literal has type char8_t in C++20 and cannot build a std::string directly. Its bytes are
// reinterpreted instead, so the tree keys hold the UTF-8 encoding.
std::string u8(const char8_t* text) { return std::string(reinterpret_cast<const char*>(text)); }

// The two old versions a set is made from, and the version it updates them to.
struct Versions {
  Tree v1, v2, fresh;
};

// Builds the three versions. v1 has nested folders, an empty file and folder, non-ASCII names and
// a read-only file. It also has "thing" (a file that later becomes a folder) and "swap" (a folder
// that later becomes a file). Fixed seeds keep every file's bytes the same on each run.
Versions makeVersions() {
  Versions s;
  const Bytes app = randomBytes(300000, 1), core = randomBytes(200000, 2), ui = randomBytes(50000, 3);
  const Bytes readOnly = randomBytes(10000, 4), moved = randomBytes(80000, 5);
  s.v1 = {
      {"app.exe", file(app)},
      {"lib", folderEntry()},
      {"lib/core.dll", file(core)},
      {"lib/ui.dll", file(ui)},
      {"data", folderEntry()},
      {"data/config.ini", file("[main]\nmode=1\n")},
      {"data/empty.txt", file(Bytes{})},
      {"docs", folderEntry()},
      {"docs/readme.txt", file("readme of 1.0\n")},
      {"docs/old-notes.txt", file("notes that 2.0 drops\n")},
      {"thing", file("a file that becomes a folder\n")},
      {"swap", folderEntry()},
      {"swap/a.txt", file("a folder that becomes a file\n")},
      {"empty-folder", folderEntry()},
      {"gone-folder", folderEntry()},
      {u8(u8"r\u00e9sum\u00e9"), folderEntry()},
      {u8(u8"r\u00e9sum\u00e9/\u00e9t\u00e9.txt"), file("\u00e9t\u00e9 1.0")},
      {"readonly.dat", readOnlyFile(readOnly)},
      {"becomes-readonly.txt", file("writable in 1.0\n")},
      {"moved", folderEntry()},
      {"moved/original.bin", file(moved)},
  };
  // v2 is v1 with a few files edited and one folder added. lib/core.dll is left as in v1, so both
  // old versions share it.
  s.v2 = s.v1;
  s.v2["app.exe"] = file(edited(app, 11));
  s.v2["lib/ui.dll"] = file(edited(ui, 12));
  s.v2["docs/readme.txt"] = file("readme of 1.1\n");
  s.v2["later"] = folderEntry();
  s.v2["later/x.txt"] = file("only in 1.1\n");
  // Several changes happen here. old-notes.txt, gone-folder and v2's later/ are dropped.
  // lib/ui.dll returns to v1's bytes. moved/original.bin reappears unchanged as
  // new-place/renamed.bin, which the encoder counts as a copy. readonly.dat and
  // becomes-readonly.txt end up read-only.
  s.fresh = {
      {"app.exe", file(edited(edited(app, 11), 21))},
      {"lib", folderEntry()},
      {"lib/core.dll", file(edited(core, 22))},
      {"lib/ui.dll", file(ui)},
      {"data", folderEntry()},
      {"data/config.ini", file("[main]\nmode=2\nextra=yes\n")},
      {"data/empty.txt", file(Bytes{})},
      {"docs", folderEntry()},
      {"docs/readme.txt", file("readme of 2.0\n")},
      {"thing", folderEntry()},
      {"thing/inner.txt", file("inside what was a file\n")},
      {"swap", file("a file where a folder was\n")},
      {"empty-folder", folderEntry()},
      {"new-folder", folderEntry()},
      {u8(u8"r\u00e9sum\u00e9"), folderEntry()},
      {u8(u8"r\u00e9sum\u00e9/\u00e9t\u00e9.txt"), file("\u00e9t\u00e9 2.0")},
      {u8(u8"r\u00e9sum\u00e9/\u65e5\u672c\u8a9e.txt"), file("new in 2.0")},
      {"readonly.dat", readOnlyFile(edited(readOnly, 23))},
      {"becomes-readonly.txt", readOnlyFile(Bytes{'r', 'o', '\n'})},
      {"new-place", folderEntry()},
      {"new-place/renamed.bin", file(moved)},
      {"added.bin", file(randomBytes(30000, 6))},
  };
  return s;
}

// Gives each test its own working folder under the temp directory, named after the test. Every
// folder the tests build lives there.
class PatchSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("plenvok-set-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Clears what an earlier, aborted run of the same test may have left behind, before the folder
    // is created anew.
    removeTree(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { removeTree(dir); }

  // Writes the versions and makes a set of them: v1 and v2 to the new one.
  void makeSet(const Versions& s) {
    // The folders are written from the trees first, because the encoder reads them from disk. Any
    // ASSERT failure in here returns only from makeSet, not from the calling test.
    writeTree(dir / "v1", s.v1);
    writeTree(dir / "v2", s.v2);
    writeTree(dir / "new", s.fresh);
    SetEncodeJob job;
    job.oldFolders = {NativePath(dir / "v1"), NativePath(dir / "v2")};
    job.oldLabels = {"1.0", "1.1"};
    job.newFolder = NativePath(dir / "new");
    job.newLabel = "2.0";
    job.output = NativePath(set);
    SetEncodeSummary summary;
    ASSERT_EQ(encodePatchSet(job, summary), SetResult::Ok) << summary.failedPath << " " << summary.failure;
    // The summary is kept on the fixture so tests can check the member and copy counts afterwards.
    this->summary = summary;
  }

  // With an empty newFolder the set is applied in place; otherwise the result is built in
  // newFolder. The look is handed back only when `seen` is given, and the problem text is dropped.
  SetResult apply(const fs::path& folder, const fs::path& newFolder = {}, FolderLook* seen = nullptr,
                  bool keepBackup = true) {
    SetApplyJob job;
    job.set = NativePath(set);
    job.folder = NativePath(folder);
    if (!newFolder.empty()) job.newFolder = NativePath(newFolder);
    job.keepBackup = keepBackup;
    FolderLook look;
    std::string problem;
    const SetResult result = applyPatchSet(job, look, problem);
    if (seen) *seen = look;
    return result;
  }

  fs::path dir;
  // Shared default in the temp directory. Tests that build a set point `set` into their own
  // folder. The crafted-set tests keep this path and remove the file themselves.
  fs::path set = fs::temp_directory_path() / "plenvok-set-under-test.pvks";
  SetEncodeSummary summary;
};

TEST_F(PatchSetTest, EveryVersionInPlaceAndIntoANewFolder) {
  // Keeps the set inside the test folder, so TearDown removes it with everything else.
  set = dir / "update.pvks";
  const Versions s = makeVersions();
  makeSet(s);
  // Exactly one copy: the moved file, found by its unchanged bytes. The removals include at least
  // docs/old-notes.txt and gone-folder.
  EXPECT_EQ(summary.oldVersions[0].copied, 1u);  // the moved file
  EXPECT_GE(summary.oldVersions[0].removed, 2u);
  const Tree fresh = readTree(dir / "new");
  for (const char* version : {"v1", "v2"}) {
    SCOPED_TRACE(version);
    const Tree old = readTree(dir / version);
    // The update runs on a copy, so the version folder stays intact for the new-folder run below.
    copyTree(dir / version, dir / "work");
    FolderLook look;
    ASSERT_EQ(apply(dir / "work", {}, &look), SetResult::Ok);
    EXPECT_EQ(readTree(dir / "work"), fresh);
    // The replaced and removed files are kept as they were.
    ASSERT_FALSE(look.backupFolder.empty());
    const Tree backup = readTree(dir / "work" / fs::path(look.backupFolder), true);
    for (const auto& [path, entry] : old)
      if (!entry.folder && !(fresh.count(path) && fresh.at(path) == entry)) {
        EXPECT_EQ(backup.at(path), entry) << path;
      }
    // Again: nothing to do.
    ASSERT_EQ(apply(dir / "work", {}, &look), SetResult::Ok);
    // A second run on the updated folder must find it already at the new version.
    EXPECT_TRUE(look.upToDate);
    EXPECT_EQ(readTree(dir / "work"), fresh);
    // An updated folder makes sets again: its work folder is not part of it.
    SetEncodeJob again;
    again.oldFolders = {NativePath(dir / "work")};
    again.newFolder = NativePath(dir / "new");
    again.output = NativePath(dir / "again.pvks");
    SetEncodeSummary summary;
    ASSERT_EQ(encodePatchSet(again, summary), SetResult::Ok) << summary.failure;
    // Zero archive and stored members means the updated folder already equals the new version. So
    // the backup kept inside it is not counted as part of the folder.
    EXPECT_EQ(summary.archiveMembers + summary.storedMembers, 0u);
    removeTree(dir / "work");

    // Building into a separate folder must produce the new version and leave the source version
    // byte-for-byte as it was.
    ASSERT_EQ(apply(dir / version, dir / "built"), SetResult::Ok);
    EXPECT_EQ(readTree(dir / "built", true), fresh);
    EXPECT_EQ(readTree(dir / version, true), old);
    removeTree(dir / "built");
  }
}

TEST_F(PatchSetTest, MixedFolderWithoutBackupAndTheLookBefore) {
  set = dir / "update.pvks";
  const Versions s = makeVersions();
  makeSet(s);
  // Each file at one version or another, one already new.
  Tree mixed = s.v1;
  mixed["lib/ui.dll"] = s.v2.at("lib/ui.dll");
  mixed["docs/readme.txt"] = s.fresh.at("docs/readme.txt");
  writeTree(dir / "work", mixed);
  const Tree before = readTree(dir / "work", true);
  FolderLook look;
  std::string problem;
  // lookAtFolder only inspects the folder. The tree is compared with its earlier copy right after,
  // to show nothing was written.
  ASSERT_EQ(lookAtFolder(NativePath(set), NativePath(dir / "work"), look, problem), SetResult::Ok);
  EXPECT_TRUE(look.applies);
  EXPECT_TRUE(look.versions.empty());  // no single version
  EXPECT_EQ(readTree(dir / "work", true), before);
#ifndef _WIN32
  // Through a link to the folder, which the user chose: it is followed.
  fs::create_directory_symlink(dir / "work", dir / "link");
  // keepBackup is false here, so the result can be compared with the new version with nothing
  // extra inside the folder.
  ASSERT_EQ(apply(dir / "link", {}, &look, false), SetResult::Ok);
#else
  ASSERT_EQ(apply(dir / "work", {}, &look, false), SetResult::Ok);
#endif
  EXPECT_EQ(readTree(dir / "work", true), readTree(dir / "new"));  // no .plenvok left behind
}

TEST_F(PatchSetTest, RefusesWithTheFolderUntouched) {
  set = dir / "update.pvks";
  const Versions s = makeVersions();
  makeSet(s);
  // Each case spoils a fresh copy of v1 in one way. It names the result apply must give and a path
  // that must appear among the look's items.
  struct Case {
    const char* what;
    void (*spoil)(const fs::path& folder);
    SetResult expected;
    const char* listed;
  };
  const Case cases[] = {
      {"a file changed by the user", [](const fs::path& f) { writeAll(f / "lib" / "core.dll", Bytes(10, 7)); },
       SetResult::NoMatchingVersion, "lib/core.dll"},
      {"a file of the new version that is someone else's",
       [](const fs::path& f) { writeAll(f / "added.bin", Bytes(3, 1)); }, SetResult::NoMatchingVersion, "added.bin"},
      {"a file the old versions have, missing", [](const fs::path& f) { fs::remove(f / "docs" / "readme.txt"); },
       SetResult::NoMatchingVersion, "docs/readme.txt"},
      {"a user's file in a folder that must become a file",
       [](const fs::path& f) { writeAll(f / "swap" / "mine.txt", Bytes(3, 1)); }, SetResult::NoMatchingVersion,
       "swap/mine.txt"},
#ifndef _WIN32
      {"a link where a folder is", [](const fs::path& f) {
         fs::rename(f / "lib", f / "lib-real");
         fs::create_directory_symlink(f / "lib-real", f / "lib");
       }, SetResult::LinkInFolder, "lib"},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeTree(dir / "work", s.v1);
    c.spoil(dir / "work");
    const Tree before = readTree(dir / "work", true);
    FolderLook look;
    EXPECT_EQ(apply(dir / "work", {}, &look), c.expected);
    EXPECT_FALSE(look.applies);
    // Whatever the cause, the path at fault must be reported to the caller.
    EXPECT_TRUE(std::any_of(look.items.begin(), look.items.end(), [&](const auto& i) { return i.path == c.listed; }));
    for (const auto& item : look.items)
      if (item.change == FolderLook::Change::NoMatch) {
        // A file matching no version lists all three states it could have had: v1, v2 and the new
        // version.
        EXPECT_EQ(item.expected.size(), 3u);  // both old ones and the new
      }
    // A refused update must leave the folder exactly as the spoiling left it.
    EXPECT_EQ(readTree(dir / "work", true), before);
    removeTree(dir / "work");
  }
}

TEST_F(PatchSetTest, OneUpdateOfAFolderAtATime) {
  set = dir / "update.pvks";
  const Versions s = makeVersions();
  makeSet(s);
  writeTree(dir / "work", s.v1);
  // The .plenvok folder must exist before the lock file inside it can be taken.
  fs::create_directories(dir / "work" / ".plenvok");
  const Tree before = readTree(dir / "work");
  {
    FileLock other;  // as another process running an update holds it
    ASSERT_TRUE(other.take(NativePath(dir / "work" / ".plenvok" / "lock")));
    // While another holder has the lock, both apply and the read-only look refuse with FolderBusy
    // and change nothing.
    EXPECT_EQ(apply(dir / "work"), SetResult::FolderBusy);
    FolderLook look;
    std::string problem;
    EXPECT_EQ(lookAtFolder(NativePath(set), NativePath(dir / "work"), look, problem), SetResult::FolderBusy);
    EXPECT_EQ(readTree(dir / "work"), before);
  }
  // `other` went out of scope with the block and released the lock, so the same update now
  // succeeds.
  EXPECT_EQ(apply(dir / "work"), SetResult::Ok);
  EXPECT_EQ(readTree(dir / "work"), readTree(dir / "new"));
}

TEST_F(PatchSetTest, DamagedSetsChangeNothing) {
  set = dir / "update.pvks";
  const Versions s = makeVersions();
  makeSet(s);
  const Bytes whole = readAll(set);
  writeTree(dir / "work", s.v2);
  const Tree before = readTree(dir / "work", true);
  // Each cut keeps only that many leading bytes of the set, including an empty file and one short
  // by a single byte.
  const size_t cuts[] = {0, 7, 63, 64, 200, whole.size() / 2, whole.size() - 1};
  const size_t flips[] = {9, 30, 100, 5000, whole.size() / 2, whole.size() - 40, whole.size() - 2};
  for (size_t cut : cuts) {
    writeAll(set, Bytes(whole.begin(), whole.begin() + cut));
    EXPECT_NE(apply(dir / "work"), SetResult::Ok) << "cut at " << cut;
  }
  for (size_t at : flips) {
    Bytes bad = whole;
    // Flipping one bit at each offset must be caught, wherever in the set it falls.
    bad[at] ^= 0x40;
    writeAll(set, bad);
    EXPECT_NE(apply(dir / "work"), SetResult::Ok) << "byte " << at;
    EXPECT_EQ(readTree(dir / "work", true), before) << "byte " << at;
  }
  // Checked once more after all cases, which also covers the truncated sets: their loop does not
  // compare the tree each time.
  EXPECT_EQ(readTree(dir / "work", true), before);
}

// Sets written by hand: a table that passes every check but the one a test
// is about, one stored member.
struct CraftedSet {
  // Built by hand, then serialized and wrapped in a header whose sizes, offset and checksums are
  // all consistent. A test can change one field of the table and have only that field rejected.
  patch_set::SetTable table;
  Bytes members;
  void write(const fs::path& path) const {
    const std::vector<uint8_t> t = serializeSetTable(table);
    patch_set::SetHeader h;
    h.membersStoredSize = h.membersSize = members.size();
    h.membersChecksum = adler32Update(kChecksumSeed, members.data(), members.size());
    // The layout is header, then members, then table, so the table starts after the header and
    // every member byte.
    h.tableOffset = patch_set::kSetHeaderSize + members.size();
    h.tableStoredSize = h.tableSize = uint32_t(t.size());
    h.tableChecksum = adler32Update(kChecksumSeed, t.data(), t.size());
    uint8_t header[patch_set::kSetHeaderSize];
    writeSetHeader(h, header);
    // The file is assembled in the same order as the offsets above: header bytes, member bytes,
    // then the serialized table.
    Bytes file(sizeof header + members.size() + t.size());
    std::copy_n(header, sizeof header, file.begin());
    std::copy(members.begin(), members.end(), file.begin() + sizeof header);
    std::copy(t.begin(), t.end(), file.begin() + sizeof header + members.size());
    writeAll(path, file);
  }
};

// A set with one old version, one path and one stored member, the single byte 'x'. The path's
// first state is the default one. Its second is a File of `size` bytes carrying the member's
// checksum, and one Stored recipe builds it.
CraftedSet craftedSet(const std::string& path, uint64_t size) {
  using namespace patch_set;
  CraftedSet c;
  c.members = Bytes{'x'};
  c.table.oldVersions = 1;
  c.table.labels = {"", ""};
  c.table.paths = {path};
  c.table.members = {{MemberKind::Stored, 1, adler32Update(kChecksumSeed, c.members.data(), 1)}};
  c.table.states = {EntryState{}, EntryState{EntryKind::File, 0, size, c.table.members[0].checksum}};
  c.table.builds = {{0, 0, Recipe::Stored, 0, 0}};
  return c;
}

TEST_F(PatchSetTest, CraftedPathsNeverReachOutside) {
  fs::create_directories(dir / "work");
  writeAll(dir / "outside.txt", Bytes{'o'});
  // The whole test folder is recorded, including outside.txt beside the work folder. No crafted
  // path may touch anything in it.
  const Tree around = readTree(dir);
  const char* paths[] = {"../outside.txt", "/etc/evil", "C:evil", "x/../../outside.txt", "nul", "a\\..\\b",
                         "evil.txt:stream", "name.", ".plenvok/journal", "ok\xE2\x80\xAEtxt.exe"};
  for (const char* path : paths) {
    craftedSet(path, 1).write(set);
    // Each path must be refused as UnsafePath both when applying and when only looking.
    EXPECT_EQ(apply(dir / "work"), SetResult::UnsafePath) << path;
    FolderLook look;
    std::string problem;
    EXPECT_EQ(lookAtFolder(NativePath(set), NativePath(dir / "work"), look, problem), SetResult::UnsafePath);
  }
  // Two paths that are one on Windows.
  CraftedSet twins = craftedSet("Same.txt", 1);
  // Two names that differ only by case, each given the same new state and its own build. They must
  // be refused as one path on a case-insensitive system.
  twins.table.paths = {"SAME.txt", "same.txt"};
  twins.table.states = {{}, {}, twins.table.states[1], twins.table.states[1]};
  twins.table.builds = {{0, 0, patch_set::Recipe::Stored, 0, 0}, {1, 0, patch_set::Recipe::Stored, 0, 0}};
  twins.write(set);
  EXPECT_EQ(apply(dir / "work"), SetResult::UnsafePath);
  fs::remove(set);
  // After all these sets, nothing in or beside the work folder was created, changed or removed.
  EXPECT_EQ(readTree(dir), around);
}

TEST_F(PatchSetTest, TooLittleSpaceIsFoundFirst) {
  // A patch that would make a file larger than any disk.
  const Bytes old{'o', 'l', 'd'};
  writeTree(dir / "work", {{"huge.bin", file(old)}});
  // The target size is 2^60 bytes, more than any disk holds. The free-space check must fail before
  // anything is built.
  CraftedSet c = craftedSet("huge.bin", uint64_t(1) << 60);
  c.table.members[0].kind = patch_set::MemberKind::Archive;
  // The old state describes the three-byte file actually on disk, so the folder matches the old
  // version and only the space check can refuse.
  c.table.states[0] = {patch_set::EntryKind::File, 0, old.size(), adler32Update(kChecksumSeed, old.data(), old.size())};
  c.table.builds = {{0, 0, patch_set::Recipe::Patch, 0, 0}};
  c.write(set);
  FolderLook look;
  EXPECT_EQ(apply(dir / "work", {}, &look), SetResult::NotEnoughSpace);
  // The look reports both figures, so a caller can show how much space is missing.
  EXPECT_GT(look.bytesToWrite, look.freeSpace);
  EXPECT_EQ(readTree(dir / "work", true), (Tree{{"huge.bin", file(old)}}));
  fs::remove(set);
}

TEST_F(PatchSetTest, CancelledWhileBuildingChangesNothing) {
  set = dir / "update.pvks";
  const Versions s = makeVersions();
  makeSet(s);
  writeTree(dir / "work", s.v1);
  const Tree before = readTree(dir / "work", true);
  SetApplyJob job;
  job.set = NativePath(set);
  job.folder = NativePath(dir / "work");
  int calls = 0;
  // The callback returns true on its first call and false on its second, cancelling the update
  // mid-build. The folder must then be exactly as it was.
  job.progress = [&](const SetApplyProgress&) { return ++calls < 2; };
  FolderLook look;
  std::string problem;
  EXPECT_EQ(applyPatchSet(job, look, problem), SetResult::Cancelled);
  EXPECT_EQ(readTree(dir / "work", true), before);
}

TEST_F(PatchSetTest, AFailedStepIsUndone) {
  using namespace set_apply;
  writeTree(dir / "work", {{"a.txt", file("old a")}, {"sub", folderEntry()}, {"sub/b.txt", file("old b")}});
  const Tree before = readTree(dir / "work", true);
  const WorkPaths paths(NativePath(dir / "work"));
  fs::create_directories(dir / "work" / ".plenvok" / "staging");
  writeAll(dir / "work" / ".plenvok" / "staging" / "f0", Bytes{'n'});
  // The second file's staged copy is missing: its move fails after the first ones were done.
  CommitPlan plan{true, "backup-1",
                  {{StepKind::MoveAway, "a.txt"}, {StepKind::MoveAway, "sub/b.txt"}, {StepKind::CreateFolder, "c"},
                   {StepKind::MoveIn, "a.txt", 0}, {StepKind::MoveIn, "sub/b.txt", 1}}};
  Journal journal;
  ASSERT_TRUE(journal.create(paths, plan));
  std::string failed;
  EXPECT_EQ(journal.commit(paths, plan, failed), SetResult::CommitFailed);
  EXPECT_EQ(failed, "sub/b.txt");
  EXPECT_EQ(readTree(dir / "work", true), before);
}

#ifndef _WIN32
// The update is ended hard at each step in turn (in a child process), then
// the folder is looked at again: it is then wholly at the old or the new
// version, and nothing beside it changed.
TEST_F(PatchSetTest, CutOffAtEveryStepThenRepaired) {
  set = dir / "update.pvks";
  const Versions s = makeVersions();
  makeSet(s);
  writeAll(dir / "beside.txt", Bytes{'b'});
  const Tree old = readTree(dir / "v1"), fresh = readTree(dir / "new");
  bool finished = false;
  int sawNew = 0, sawOld = 0;
  // The bound of 500 keeps the loop finite. It normally ends at the first step number that the
  // update runs past without being cut off.
  for (int step = 1; !finished && step < 500; ++step) {
    SCOPED_TRACE("cut off at step " + std::to_string(step));
    removeTree(dir / "work");
    copyTree(dir / "v1", dir / "work");
    const Tree around = readTree(dir);
    const pid_t child = fork();
    if (child == 0) {
      // Static so that the capture-less hook lambda can reach it. Each step the update reports
      // decrements it, and the step-th one ends the child at once.
      static int countdown;
      countdown = step;
      set_apply::setStepHook([](const char*) {
        // _exit skips all cleanup, like a killed process. Exit code 86 tells this cut apart from
        // apply's own 0 or 1.
        if (--countdown == 0) _exit(86);
      });
      _exit(apply(dir / "work") == SetResult::Ok ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    // Exit code 0 means apply completed with fewer hook calls than `step`, so every cut point has
    // been tried.
    finished = WEXITSTATUS(status) == 0;
    if (!finished) {
      ASSERT_EQ(WEXITSTATUS(status), 86);
    }
    FolderLook look;
    std::string problem;
    // The folder is checked only after this look. Whatever the cut left half done must be settled
    // by then, with no journal or staging left.
    ASSERT_EQ(lookAtFolder(NativePath(set), NativePath(dir / "work"), look, problem), SetResult::Ok);
    const Tree now = readTree(dir / "work");
    ASSERT_TRUE(now == old || now == fresh);
    (now == fresh ? sawNew : sawOld)++;
    EXPECT_FALSE(fs::exists(dir / "work" / ".plenvok" / "journal"));
    EXPECT_FALSE(fs::exists(dir / "work" / ".plenvok" / "staging"));
    // Nothing outside the folder changed.
    Tree aroundNow = readTree(dir);
    for (auto it = aroundNow.begin(); it != aroundNow.end();)
      it = it->first.rfind("work", 0) == 0 ? aroundNow.erase(it) : std::next(it);
    Tree aroundBefore = around;
    for (auto it = aroundBefore.begin(); it != aroundBefore.end();)
      it = it->first.rfind("work", 0) == 0 ? aroundBefore.erase(it) : std::next(it);
    ASSERT_EQ(aroundNow, aroundBefore);
  }
  EXPECT_TRUE(finished);
  // Both sides must occur many times: early cuts must leave the old version and late ones the new.
  EXPECT_GT(sawOld, 10);
  EXPECT_GT(sawNew, 2);
}
#endif

TEST_F(PatchSetTest, MembersSharedMovedFilesCopiedAndTheSameSetTwice) {
  const Bytes a = randomBytes(60000, 31), b = randomBytes(60000, 32);
  // The two copies of x.bin are identical and receive the same edit. big.bin reappears unchanged
  // as moved.bin, and unlike.bin resembles nothing old.
  writeTree(dir / "old", {{"one", folderEntry()}, {"one/x.bin", file(a)}, {"two", folderEntry()},
                          {"two/x.bin", file(a)}, {"big.bin", file(b)}});
  writeTree(dir / "new", {{"one", folderEntry()}, {"one/x.bin", file(edited(a, 3))}, {"two", folderEntry()},
                          {"two/x.bin", file(edited(a, 3))}, {"moved.bin", file(b)},
                          {"unlike.bin", file(randomBytes(60000, 33))}});
  SetEncodeJob job;
  job.oldFolders = {NativePath(dir / "old")};
  job.newFolder = NativePath(dir / "new");
  job.output = NativePath(dir / "a.pvks");
  SetEncodeSummary summary;
  ASSERT_EQ(encodePatchSet(job, summary), SetResult::Ok);
  // Identical old and new bytes at two paths are served by a single patch member.
  EXPECT_EQ(summary.archiveMembers, 1u);  // one patch serves both copies of x.bin
  EXPECT_EQ(summary.storedMembers, 1u);   // unlike.bin
  // moved.bin is copied from big.bin, and the old big.bin path is the one removal.
  EXPECT_EQ(summary.oldVersions[0].copied, 1u);
  EXPECT_EQ(summary.oldVersions[0].removed, 1u);
  job.output = NativePath(dir / "b.pvks");
  job.threads = 1;
  // Encoding again on one thread must give a byte-identical set, so the output does not depend on
  // the thread count.
  ASSERT_EQ(encodePatchSet(job, summary), SetResult::Ok);
  EXPECT_EQ(readAll(dir / "a.pvks"), readAll(dir / "b.pvks"));
  set = dir / "a.pvks";
  ASSERT_EQ(apply(dir / "old"), SetResult::Ok);
  EXPECT_EQ(readTree(dir / "old"), readTree(dir / "new"));
}

TEST_F(PatchSetTest, FoldersASetCannotCarryAreRefused) {
  struct Case {
    const char* what;
    void (*make)(const fs::path& folder);
    SetResult expected;
  };
  const Case cases[] = {
#ifndef _WIN32
      {"a link", [](const fs::path& f) { fs::create_symlink("/etc/passwd", f / "link"); }, SetResult::LinkInFolder},
      {"names equal but for case", [](const fs::path& f) { writeAll(f / "A.txt", {}), writeAll(f / "a.txt", {}); },
       SetResult::UnsupportedName},
      {"a device name", [](const fs::path& f) { writeAll(f / "aux.txt", {}); }, SetResult::UnsupportedName},
      {"a trailing dot", [](const fs::path& f) { writeAll(f / "name.", {}); }, SetResult::UnsupportedName},
#endif
      {"a missing folder", [](const fs::path& f) { fs::remove_all(f); }, SetResult::CannotReadFolder},
  };
  // Each case starts from clean old and new folders. It then breaks the new one in a way a set
  // cannot carry.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared first because the previous case may have added entries that writeTree would not
    // remove.
    removeTree(dir / "new");
    writeTree(dir / "old", {{"x", file("x")}});
    writeTree(dir / "new", {{"x", file("y")}});
    c.make(dir / "new");
    SetEncodeJob job;
    job.oldFolders = {NativePath(dir / "old")};
    job.newFolder = NativePath(dir / "new");
    job.output = NativePath(dir / "s.pvks");
    SetEncodeSummary summary;
    // The encoder must return the case's specific result, explain it in `failure` and leave no
    // output file behind.
    EXPECT_EQ(encodePatchSet(job, summary), c.expected);
    EXPECT_FALSE(summary.failure.empty());
    EXPECT_FALSE(fs::exists(dir / "s.pvks"));
  }
}

// The real package folders of tools/fetch_folders.sh, when they are there.
TEST_F(PatchSetTest, RealPackageFolders) {
  // Read from the source tree's cache, which holds the folders only if they were fetched
  // beforehand.
  const fs::path cache = fs::path(PLENVOK_SOURCE_DIR) / ".cache" / "folders";
  const struct {
    std::vector<const char*> old;
    const char* fresh;
  } pairs[] = {{{"typescript-5.2.2", "typescript-5.3.3"}, "typescript-5.4.5"},
               {{"esbuild-win32-x64-0.19.0", "esbuild-win32-x64-0.19.2"}, "esbuild-win32-x64-0.20.0"}};
  int ran = 0;
  for (const auto& pair : pairs) {
    // Pairs whose new folder is missing are skipped. The test counts as skipped only if no pair
    // ran.
    if (!fs::exists(cache / pair.fresh)) continue;
    SCOPED_TRACE(pair.fresh);
    SetEncodeJob job;
    for (const char* old : pair.old) job.oldFolders.push_back(NativePath(cache / old));
    job.newFolder = NativePath(cache / pair.fresh);
    // The assignment also sets the fixture's `set`, so the apply calls below use this set.
    job.output = NativePath(set = dir / "real.pvks");
    SetEncodeSummary summary;
    ASSERT_EQ(encodePatchSet(job, summary), SetResult::Ok) << summary.failure;
    const Tree fresh = readTree(cache / pair.fresh);
    for (const char* old : pair.old) {
      copyTree(cache / old, dir / "work");
      ASSERT_EQ(apply(dir / "work"), SetResult::Ok) << old;
      EXPECT_EQ(readTree(dir / "work"), fresh) << old;
      removeTree(dir / "work");
      // Building from the cached old folder into a new one must leave the cache untouched for
      // later pairs.
      ASSERT_EQ(apply(cache / old, dir / "built"), SetResult::Ok) << old;
      EXPECT_EQ(readTree(dir / "built"), fresh) << old;
      removeTree(dir / "built");
    }
    ++ran;
  }
  if (ran == 0) GTEST_SKIP() << "no package folders in " << cache << " (tools/fetch_folders.sh)";
}

}  // namespace
}  // namespace plenvok
