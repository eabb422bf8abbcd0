// The exported entries on real files: library-mode and installer-mode jobs,
// the header query, texts and versions.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "testing/archive_builder.h"
#include "common/byte_stream.h"
#include "common/patch_header.h"
#include "common/text.h"
#include "decoder/plenvok_decode.h"
#include "testing/decode_job.h"
#include "testing/version_table.h"

namespace plenvok {
namespace {

using namespace test;
namespace fs = std::filesystem;

struct Notice {
  static inline int count = 0;
  static inline std::u16string text, caption;
  static void show(WindowHandle, const char16_t* t, const char16_t* c) {
    ++count;
    text = t;
    caption = c;
  }
};

class DecodeEntries : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("plenvok-decoder-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                       "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    source = randomBytes(5000, 1);
    target = Bytes(source.begin() + 100, source.begin() + 1100);
    target.push_back('!');
    ArchiveBuilder a;
    a.copy(100, 1000).literal(std::string("!"));
    writeField(a.header.sourceFileName, kPathUnits, u"old.bin");
    a.describe(source, target);
    archive = a.bytes();
    writeAll(dir / "old.bin", source);
    writeAll(dir / "patch.pat", archive);
    Notice::count = 0;
    setDecodeMessageBox(&Notice::show);
  }
  void TearDown() override {
    setDecodeMessageBox(nullptr);
    fs::remove_all(dir);
  }

  DecodeJobParams job(const fs::path& src, const fs::path& tgt, const fs::path& patch) {
    return decodeJobFor(src, tgt, patch);
  }

  fs::path dir;
  Bytes source, target, archive;
};

TEST_F(DecodeEntries, LibraryJobRebuildsTheTarget) {
  DecodeJobParams p = job(dir / "old.bin", dir / "new.bin", dir / "patch.pat");
  EXPECT_EQ(PlenvokDecodeMain(&p), 0);
  EXPECT_EQ(readAll(dir / "new.bin"), target);
}

TEST_F(DecodeEntries, LibraryJobOpeningFailures) {
  DecodeJobParams missingPatch = job(dir / "old.bin", dir / "new.bin", dir / "nothing.pat");
  EXPECT_EQ(PlenvokDecodeMain(&missingPatch), -1);
  DecodeJobParams missingSource = job(dir / "nothing.bin", dir / "new.bin", dir / "patch.pat");
  EXPECT_EQ(PlenvokDecodeMain(&missingSource), -1);
  EXPECT_FALSE(fs::exists(dir / "new.bin"));
  DecodeJobParams badTarget = job(dir / "old.bin", dir / "no-such-dir" / "new.bin", dir / "patch.pat");
  EXPECT_EQ(PlenvokDecodeMain(&badTarget), -3);
}

// Names in the job's folder, sorted.
std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

#ifndef _WIN32
// Cuts a source short at its first check report.
struct CutSource {
  static inline fs::path file;
  static int PLENVOK_STDCALL atFirstReport(uint32_t id, uint32_t, double, int32_t, uint32_t, WindowHandle) {
    if (id == 0xE301) fs::resize_file(file, 4096);
    return 0;
  }
};
#endif

struct Reports {
  static inline std::vector<uint32_t> ids;
  static int PLENVOK_STDCALL record(uint32_t id, uint32_t, double, int32_t, uint32_t, WindowHandle) {
    ids.push_back(id);
    return 0;
  }
};

// Refuses to let a file take its name, after (optionally) moving the
// original away as something else holding the folder might.
struct PlaceFault {
  static inline bool moveOriginalAway = false;
  static bool refuse(const NativePath&, const NativePath& finalPath) {
    if (moveOriginalAway) fs::rename(fs::path(finalPath), fs::path(finalPath).string() + ".moved");
    return false;
  }
};

struct Cancel {
  static int PLENVOK_STDCALL atFirstReport(uint32_t, uint32_t, double, int32_t, uint32_t, WindowHandle) {
    return kDecodeCancel;
  }
};

// The rebuilt file is written beside the target and takes its name only once
// its size and checksum matched: every job that fails leaves an existing
// target byte for byte as it was, and nothing beside it.
TEST_F(DecodeEntries, FailedJobsLeaveAnExistingTargetAsItWas) {
  Bytes changed = source;
  changed[4000] ^= 1;
  writeAll(dir / "changed.bin", changed);
  writeAll(dir / "short.bin", Bytes(source.begin(), source.end() - 1));
  writeAll(dir / "empty.bin", Bytes{});
  Bytes damaged = archive;
  damaged[damaged.size() - 1] ^= 0x40;  // the literal byte: the checksum fails
  writeAll(dir / "damaged.pat", damaged);
  ArchiveBuilder longer;
  longer.copy(100, 1000).literal(std::string("!"));
  longer.describe(source, target);
  longer.header.targetSize = 0xFFFFFFF0;  // the right checksum, another size
  writeAll(dir / "longer.pat", longer.bytes());
  Bytes newer = archive;
  newer[4] = 3;
  writeAll(dir / "newer.pat", newer);
  struct Case {
    const char* sourceName;
    const char* patchName;
    DecodeProgressCallback callback;
    int result;
  } cases[] = {
      {"changed.bin", "patch.pat", nullptr, -5},      {"short.bin", "patch.pat", nullptr, -4},
      {"empty.bin", "patch.pat", nullptr, -3},        {"old.bin", "damaged.pat", nullptr, 1},
      {"old.bin", "longer.pat", nullptr, 1},          {"old.bin", "newer.pat", nullptr, 25},
      {"old.bin", "patch.pat", &Cancel::atFirstReport, 1},
  };
  const Bytes existing(10, 'x');
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.sourceName) + " " + c.patchName);
    writeAll(dir / "new.bin", existing);
    const auto before = namesIn(dir);
    DecodeJobParams p = job(dir / c.sourceName, dir / "new.bin", dir / c.patchName);
    p.progressCallback = c.callback;
    EXPECT_EQ(PlenvokDecodeMain(&p), c.result);
    EXPECT_EQ(readAll(dir / "new.bin"), existing);
    EXPECT_EQ(namesIn(dir), before);
  }
  // And a job that succeeds replaces it.
  DecodeJobParams p = job(dir / "old.bin", dir / "new.bin", dir / "patch.pat");
  EXPECT_EQ(PlenvokDecodeMain(&p), 0);
  EXPECT_EQ(readAll(dir / "new.bin"), target);
}

// A large source is checked while the target is being written: a mismatch
// found only then still leaves the target as it was, even after whole
// pieces of the rebuilt file reached the disk (no callback: the loop runs
// to its end first).
TEST_F(DecodeEntries, LargeSourceMismatchLeavesTheTargetAsItWasAfterAll) {
  const Bytes large = randomBytes(2 * 1024 * 1024 + 3, 2);
  ArchiveBuilder a;
  Bytes rebuilt;
  for (uint32_t at = 0; at + 65520 <= large.size(); at += 65520) {
    a.copy(uint32_t(large.size()) - 65520 - at, 65520);
    rebuilt.insert(rebuilt.end(), large.end() - 65520 - at, large.end() - at);
  }
  a.describe(large, rebuilt);
  writeAll(dir / "large.pat", a.bytes());
  writeAll(dir / "large.bin", large);
  Bytes changed = large;
  changed[large.size() / 2] ^= 4;
  writeAll(dir / "changed.bin", changed);

  DecodeJobParams ok = job(dir / "large.bin", dir / "new.bin", dir / "large.pat");
  EXPECT_EQ(PlenvokDecodeMain(&ok), 0);
  EXPECT_EQ(readAll(dir / "new.bin"), rebuilt);
  DecodeJobParams refused = job(dir / "changed.bin", dir / "new.bin", dir / "large.pat");
  EXPECT_EQ(PlenvokDecodeMain(&refused), -5);
  EXPECT_EQ(readAll(dir / "new.bin"), rebuilt);
  EXPECT_FALSE(fs::exists(dir / "new.bin.part"));

#ifndef _WIN32
  // A source that gets shorter while it is read (a mapped file may, on
  // POSIX systems): no crash, and the target stays as it was.
  if (!mappingFaultsReachTheProgram()) return;  // under user-mode emulation
  writeAll(dir / "cut.bin", large);
  CutSource::file = dir / "cut.bin";
  DecodeJobParams cut = job(dir / "cut.bin", dir / "new.bin", dir / "large.pat");
  cut.progressCallback = &CutSource::atFirstReport;
  EXPECT_NE(PlenvokDecodeMain(&cut), 0);
  EXPECT_EQ(readAll(dir / "new.bin"), rebuilt);
  EXPECT_FALSE(fs::exists(dir / "new.bin.part"));
#endif
}

TEST_F(DecodeEntries, TargetNamingAnInputIsRefusedAndTheInputSurvives) {
  fs::create_directories(dir / "sub");
  const fs::path spellings[] = {dir / "old.bin", dir / "sub" / ".." / "old.bin", dir / "patch.pat"};
  for (const fs::path& t : spellings) {
    DecodeJobParams p = job(dir / "old.bin", t, dir / "patch.pat");
    EXPECT_EQ(PlenvokDecodeMain(&p), -3) << t;
  }
#ifndef _WIN32
  fs::create_symlink(dir / "old.bin", dir / "link.bin");
  DecodeJobParams viaLink = job(dir / "old.bin", dir / "link.bin", dir / "patch.pat");
  EXPECT_EQ(PlenvokDecodeMain(&viaLink), -3);
#endif
  EXPECT_EQ(readAll(dir / "old.bin"), source);
  EXPECT_EQ(readAll(dir / "patch.pat"), archive);
}

// Only a regular file is ever replaced: a target that names anything else
// is refused at once, before the source is even checked.
TEST_F(DecodeEntries, ATargetThatIsNotARegularFileIsRefusedAtOnce) {
  fs::create_directories(dir / "folder");
  std::vector<fs::path> targets = {dir / "folder"};
#ifndef _WIN32
  writeAll(dir / "victim.bin", Bytes(7, 'v'));
  fs::create_symlink(dir / "victim.bin", dir / "link.bin");
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  targets.insert(targets.end(), {dir / "link.bin", dir / "fifo"});
  if (fs::exists("/dev/full")) targets.push_back("/dev/full");
#endif
  for (const fs::path& t : targets) {
    Reports::ids.clear();
    DecodeJobParams p = job(dir / "old.bin", t, dir / "patch.pat");
    p.progressCallback = &Reports::record;
    EXPECT_EQ(PlenvokDecodeMain(&p), -3) << t;
    EXPECT_EQ(Reports::ids, std::vector<uint32_t>{0xE300}) << t << ": only the first report";
  }
  EXPECT_TRUE(fs::is_directory(dir / "folder"));
#ifndef _WIN32
  EXPECT_TRUE(fs::is_symlink(dir / "link.bin"));
  EXPECT_EQ(readAll(dir / "victim.bin"), Bytes(7, 'v'));
  EXPECT_EQ(fs::status(dir / "fifo").type(), fs::file_type::fifo);
#endif
}

// What becomes of a file that has the target's name, for the callers that
// choose (the command-line tool, the installer).
TEST_F(DecodeEntries, TargetRules) {
  const Bytes existing(10, 'x');
  writeAll(dir / "new.bin", existing);
  DecodeJobParams p = job(dir / "old.bin", dir / "new.bin", dir / "patch.pat");
  TargetRules keep;
  keep.existing = ExistingFile::Keep;
  EXPECT_EQ(decodeFile(p, keep), -3) << "kept, and refused at once";
  EXPECT_EQ(readAll(dir / "new.bin"), existing);

  // The source itself, updated in place, with a backup of what it was.
  DecodeJobParams inPlace = job(dir / "old.bin", dir / "old.bin", dir / "patch.pat");
  EXPECT_EQ(PlenvokDecodeMain(&inPlace), -3) << "the exported entry never writes over an input";
  const NameFor backups = numberedNames(dir / "old.bin", ".bak");
  writeAll(dir / "old.bin.bak", Bytes{1});
  TargetRules update;
  update.mayBeSource = true;
  update.backupNames = &backups;
  TargetOutcome outcome;
  EXPECT_EQ(decodeFile(inPlace, update, &outcome), 0);
  EXPECT_TRUE(outcome.verified);
  EXPECT_EQ(outcome.placement, PlaceResult::Placed);
  EXPECT_EQ(outcome.backup, dir / "old.bin.bak1");
  EXPECT_EQ(readAll(dir / "old.bin"), target);
  EXPECT_EQ(readAll(dir / "old.bin.bak1"), source);
  EXPECT_EQ(readAll(dir / "old.bin.bak"), Bytes{1});
}

// Should the verified file fail to take its name (a file in use, say), the
// original stays where it is and its backup copy goes again; the backup is
// kept, and said to be, only when the original cannot be found in place.
TEST_F(DecodeEntries, AFailedReplaceNeverLosesTheOriginal) {
  setPlaceHookForTests(&PlaceFault::refuse);
  const NameFor backups = numberedNames(dir / "old.bin", ".bak");
  TargetRules update;
  update.mayBeSource = true;
  update.backupNames = &backups;
  DecodeJobParams inPlace = job(dir / "old.bin", dir / "old.bin", dir / "patch.pat");
  for (const bool moved : {false, true}) {
    SCOPED_TRACE(moved ? "original moved away meanwhile" : "original in place");
    PlaceFault::moveOriginalAway = moved;
    TargetOutcome outcome;
    EXPECT_EQ(decodeFile(inPlace, update, &outcome), -3);
    EXPECT_TRUE(outcome.verified);
    EXPECT_EQ(outcome.placement, PlaceResult::Failed);
    if (!moved) {
      EXPECT_EQ(readAll(dir / "old.bin"), source);
      EXPECT_TRUE(outcome.backup.empty());
      EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"old.bin", "patch.pat"}));
    } else {
      EXPECT_EQ(outcome.backup, dir / "old.bin.bak");
      EXPECT_EQ(readAll(dir / "old.bin.bak"), source);
      EXPECT_EQ(readAll(dir / "old.bin.moved"), source);
    }
  }
  setPlaceHookForTests(nullptr);
}

// Old and new alike (an archive between equal files): already up to date,
// for every program that asks.
TEST_F(DecodeEntries, AFileThatIsBothVersionsIsTheNewOne) {
  ArchiveBuilder same;
  same.copy(0, 5000);
  same.describe(source, source);
  PatchHeader header{};
  const Bytes bytes = same.bytes();
  MemoryStream stream(bytes.data(), bytes.size());
  ASSERT_EQ(readPatchHeader(stream, header), kHeaderOk);
  EXPECT_EQ(checkFileVersion(fromPath(dir / "old.bin").c_str(), header).version, FileVersion::Target);
}

#ifndef _WIN32
// A header may announce any target size: space is set aside only once the
// source has been checked, and only as the target actually grows. Each
// report looks at how much disk space the target holds at that moment.
struct SpaceWatch {
  static inline fs::path target;  // the file being written beside the target
  static inline uint64_t most = 0;
  static inline bool seen = false;
  static int PLENVOK_STDCALL callback(uint32_t, uint32_t, double, int32_t, uint32_t, WindowHandle) {
    struct stat st {};
    if (stat(target.c_str(), &st) == 0) most = std::max<uint64_t>(most, uint64_t(st.st_blocks) * 512), seen = true;
    return 0;
  }
};

TEST_F(DecodeEntries, SpaceIsSetAsideOnlyAsTheTargetGrows) {
  ArchiveBuilder a;
  a.copy(100, 1000).literal(std::string("!"));
  a.describe(source, target);
  a.header.targetSize = 1u << 30;  // announced: 1 GiB; produced: 1001 bytes
  writeAll(dir / "claims.pat", a.bytes());
  Bytes wrong = source;
  wrong[10] ^= 1;
  writeAll(dir / "wrong.bin", wrong);
  for (const char* sourceName : {"wrong.bin", "old.bin"}) {
    SpaceWatch::target = dir / "new.bin.part";
    SpaceWatch::most = 0;
    SpaceWatch::seen = false;
    DecodeJobParams p = job(dir / sourceName, dir / "new.bin", dir / "claims.pat");
    p.progressCallback = &SpaceWatch::callback;
    // Its size is not the announced one: the rebuilt file is refused too.
    EXPECT_EQ(PlenvokDecodeMain(&p), std::string(sourceName) == "wrong.bin" ? -5 : 1);
    EXPECT_TRUE(SpaceWatch::seen) << sourceName << ": the file watched was not the one written";
    EXPECT_LT(SpaceWatch::most, uint64_t(1) << 20) << sourceName << ": space set aside during the job";
    EXPECT_FALSE(fs::exists(dir / "new.bin.part"));
  }
}
#endif

TEST_F(DecodeEntries, NewerArchiveShowsTheNoticeOnce) {
  Bytes newer = archive;
  newer[4] = 3;  // versionMajor
  writeAll(dir / "newer.pat", newer);
  DecodeJobParams p = job(dir / "old.bin", dir / "new.bin", dir / "newer.pat");
  EXPECT_EQ(PlenvokDecodeMain(&p), 25);
  EXPECT_EQ(Notice::count, 1);
  EXPECT_EQ(Notice::text, u"A Newer version of Plenvok for Windows is needed to extract the package!");
  EXPECT_EQ(Notice::caption, u"Plenvok\u2122 Error!");
  EXPECT_FALSE(fs::exists(dir / "new.bin"));
}

TEST_F(DecodeEntries, HeaderResultsPassThrough) {
  Bytes damaged = archive;
  damaged[40] ^= 1;  // a reserved word: both check words fail
  writeAll(dir / "damaged.pat", damaged);
  writeAll(dir / "other.pat", Bytes{'M', 'Z', 0, 0, 0, 0});
  DecodeJobParams p = job(dir / "old.bin", dir / "new.bin", dir / "damaged.pat");
  EXPECT_EQ(PlenvokDecodeMain(&p), 2);
  DecodeJobParams q = job(dir / "old.bin", dir / "new.bin", dir / "other.pat");
  EXPECT_EQ(PlenvokDecodeMain(&q), -2);
}

// An installer: some bytes standing in for the stub, then the archive.
class InstallerEntry : public DecodeEntries {
 protected:
  void SetUp() override {
    DecodeEntries::SetUp();
    Bytes container = randomBytes(stubSize, 9);
    container.insert(container.end(), archive.begin(), archive.end());
    writeAll(dir / "setup.exe", container);
    std::memset(&settings, 0, sizeof settings);
    settings.recordTag = kInstallerRecordTag;
    settings.archiveOffset = stubSize;
    settings.priority = kNormalPriority;
    settings.userData = 77;
    writeField(settings.installerPath, kPathUnits, fromPath(dir / "setup.exe"));
    writeField(settings.sourcePath, kPathUnits, fromPath(dir / "old.bin"));
    writeField(settings.targetPath, kPathUnits, fromPath(dir / "new.bin"));
  }
  static constexpr uint32_t stubSize = 12345;
  InstallerSettings settings;
};

struct InstallerReports {
  static inline std::vector<uint32_t> ids;
  static int PLENVOK_CDECL callback(uint32_t id, uint32_t, double, double, uintptr_t userData, WindowHandle) {
    EXPECT_EQ(userData, 77u);
    ids.push_back(id);
    return 0;
  }
};

TEST_F(InstallerEntry, DecodesTheEmbeddedArchive) {
  InstallerReports::ids.clear();
  settings.progressCallback = &InstallerReports::callback;
  EXPECT_EQ(PlenvokSfxDecodeMain(&settings), 0);
  EXPECT_EQ(readAll(dir / "new.bin"), target);
  ASSERT_FALSE(InstallerReports::ids.empty());
  EXPECT_EQ(InstallerReports::ids.back(), 0xD406u);
}

TEST_F(InstallerEntry, Refusals) {
  InstallerSettings s = settings;
  s.archiveOffset = 0;
  EXPECT_EQ(PlenvokSfxDecodeMain(&s), -3);
  s = settings;
  s.installerPath[0] = 0;
  EXPECT_EQ(PlenvokSfxDecodeMain(&s), -1);
  s = settings;
  writeField(s.installerPath, kPathUnits, fromPath(dir / "missing.exe"));
  EXPECT_EQ(PlenvokSfxDecodeMain(&s), -2);
  s = settings;
  s.archiveOffset = stubSize + 1;
  EXPECT_EQ(PlenvokSfxDecodeMain(&s), -2);
  s = settings;
  writeField(s.targetPath, kPathUnits, fromPath(dir / "setup.exe"));
  EXPECT_EQ(PlenvokSfxDecodeMain(&s), -3) << "the target must not be the installer itself";
  EXPECT_EQ(fs::file_size(dir / "setup.exe"), stubSize + archive.size());
  EXPECT_FALSE(fs::exists(dir / "new.bin"));
}

TEST_F(InstallerEntry, PathsThatFillTheirFieldAreRefused) {
  char16_t* fields[] = {settings.installerPath, settings.sourcePath, settings.targetPath};
  for (char16_t* field : fields) {
    InstallerSettings s = settings;
    char16_t* f = reinterpret_cast<char16_t*>(reinterpret_cast<uint8_t*>(&s) +
                                              (reinterpret_cast<uint8_t*>(field) - reinterpret_cast<uint8_t*>(&settings)));
    std::fill(f, f + kPathUnits, u'a');
    EXPECT_EQ(PlenvokSfxDecodeMain(&s), -1);
  }
  EXPECT_FALSE(fs::exists(dir / "new.bin"));
}

TEST_F(InstallerEntry, NewerArchiveShowsTheInstallerNotice) {
  Bytes container = randomBytes(stubSize, 9);
  Bytes newer = archive;
  newer[8] = 65;  // versionMinor
  container.insert(container.end(), newer.begin(), newer.end());
  writeAll(dir / "setup.exe", container);
  EXPECT_EQ(PlenvokSfxDecodeMain(&settings), 25);
  EXPECT_EQ(Notice::count, 1);
  EXPECT_EQ(Notice::text, u"Newer version need to perform the update!");
  EXPECT_EQ(Notice::caption, u"Plenvok\u2122 v2.55.107.2190");
}

TEST_F(InstallerEntry, HeaderQueryAtAnOffset) {
  const std::u16string path = fromPath(dir / "setup.exe");
  PatchHeader h{};
  EXPECT_EQ(PlenvokDecodeReadHeader(path.c_str(), stubSize, &h), 0);
  EXPECT_EQ(h.sourceSize, 5000u);
  EXPECT_EQ(h.targetSize, 1001u);
  EXPECT_EQ(std::u16string(h.sourceFileName), u"old.bin");
  PatchHeader atStart{};
  EXPECT_EQ(PlenvokDecodeReadHeader(path.c_str(), 0, &atStart), -2) << "the stub is not an archive";
  const std::u16string plain = fromPath(dir / "patch.pat");
  PatchHeader direct{};
  EXPECT_EQ(PlenvokDecodeReadHeader(plain.c_str(), 0, &direct), 0);
  EXPECT_EQ(std::memcmp(&h, &direct, sizeof h), 0);
}

TEST_F(DecodeEntries, HeaderQueryEdges) {
  writeAll(dir / "magic.pat", Bytes{'B', 'E', 'L', 'U'});
  const std::u16string magic = fromPath(dir / "magic.pat");
  PatchHeader h{};
  EXPECT_EQ(PlenvokDecodeReadHeader(magic.c_str(), 0, &h), 25) << "missing words read as all ones";
  EXPECT_EQ(PlenvokDecodeReadHeader(u"", 0, &h), -1);
  const std::u16string missing = fromPath(dir / "missing.pat");
  EXPECT_EQ(PlenvokDecodeReadHeader(missing.c_str(), 0, &h), -2);
}

TEST(DecodeQueries, TextsVersionsAndWidth) {
  EXPECT_EQ(std::u16string(PlenvokDecodeGetStringFromId(0xE010)), u"ERROR: Detected invalid file sizes to process!");
  EXPECT_EQ(std::u16string(PlenvokDecodeGetStringFromId(0xD506)), u"Thalvex\u2122 Engine delta processing finalized OK!");
  for (int unknown : {0xE304, 0xD408, -1})
    EXPECT_EQ(std::u16string(PlenvokDecodeGetStringFromId(unknown)), u"Unknown Callback Message ID");
  test::expectProductVersionTable(PlenvokDecodeGetVersions);
  EXPECT_EQ(PlenvokDecodeIs32bitOr64bitRunning(), sizeof(void*) == 4 ? 0x32 : 0x64);
}

}  // namespace
}  // namespace plenvok
