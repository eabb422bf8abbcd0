/*
 * Tests the building of self-extracting installers. An installer is the stub, a 20-byte header
 * (two fixed words, the mode, the full record size and the stored record size), the settings
 * record as the mode stores it, and then the archive or a caller's payload. Each test works in a
 * folder named after it, with a 3000-byte stub, an archive of two copy chunks plus 1234 bytes, and
 * settings filled in by SetUp. The tests cover the layout, the scrambling, progress, failures that
 * must leave existing files alone, and refused outputs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

#include "testing/test_files.h"
#include "common/checksum.h"
#include "common/installer_file.h"
#include "common/platform/binary_file.h"
#include "common/text.h"
#include "encoder/plenvok_encode.h"
#include "encoder/sfx_builder.h"

namespace plenvok {
namespace {

namespace fs = std::filesystem;

using test::readAll;
using test::writeAll;
// Reads four bytes at `at` in the host's byte order.
uint32_t u32At(const std::vector<uint8_t>& bytes, size_t at) {
  uint32_t v;
  std::memcpy(&v, bytes.data() + at, 4);
  return v;
}
std::vector<uint8_t> slice(const std::vector<uint8_t>& bytes, size_t at, size_t n) {
  return {bytes.begin() + at, bytes.begin() + at + n};
}

// The caller's record with what only the builder's side knows left out, as
// the installer carries it: the installer's file name only, no other path,
// no pointers.
InstallerSettings storedForm(const InstallerSettings& settings, uint32_t fingerprint) {
  // Builds the record the installer is expected to carry. The installer path is reduced to its
  // file name, the patch, target and source paths are blanked, user data and both pointers are
  // cleared, and the patch checksum becomes the given fingerprint.
  InstallerSettings stored = settings;
  std::u16string installerPath;
  readField(settings.installerPath, kPathUnits, installerPath);
  writeField(stored.installerPath, kPathUnits, fileNameOf(installerPath));
  for (char16_t* field : {stored.patchPath, stored.targetPath, stored.sourcePath}) writeField(field, kPathUnits, u"");
  stored.userData = 0;
  stored.ownerWindow = nullptr;
  stored.progressCallback = nullptr;
  stored.patchChecksum = fingerprint;
  return stored;
}

struct ProgressLog {
  std::vector<double> percents;
  // The builder reports with id 0 and its percent. The log's address arrives through the user-data
  // value that SetUp stores in the settings.
  static int PLENVOK_CDECL record(uint32_t id, uint32_t, double, double percent, uintptr_t user, WindowHandle) {
    EXPECT_EQ(id, 0u);
    reinterpret_cast<ProgressLog*>(user)->percents.push_back(percent);
    return 0;
  }
};

class SfxBuilderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("plenvok-sfx-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // The folder is removed first, in case an earlier run left it behind.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    stub_.resize(3000);
    std::iota(stub_.begin(), stub_.end(), 7);
    archive_.resize(2 * kSfxCopyChunk + 1234);
    // The byte pattern depends on the position, including position >> 9, so a misplaced or
    // repeated chunk would not match.
    for (size_t i = 0; i < archive_.size(); ++i) archive_[i] = uint8_t(i * 31 + (i >> 9));
    writeAll(dir_ / "update.pvk", archive_);

    // Zeroing the record first gives every field that is not set here a known value in the record
    // comparisons.
    std::memset(&settings_, 0, sizeof settings_);
    settings_.recordTag = kInstallerRecordTag;
    settings_.magic1 = kInstallerMagic1;
    settings_.magic2 = kInstallerMagic2;
    settings_.patchChecksum = 0x12345678;  // the caller's fingerprint goes into the file as given
    settings_.windowAtStart = kStartSilent;
    settings_.priority = kNormalPriority;
    settings_.gradientStartColour = 0x00FF8000;
    writeField(settings_.productName, kInstallerTextUnits, u"Product");
    writeField(settings_.copyright, kInstallerTextUnits, u"(c) 2026");
    setPaths(dir_ / "setup.exe", dir_ / "update.pvk");
    settings_.userData = reinterpret_cast<uintptr_t>(&progress_);
    settings_.progressCallback = &ProgressLog::record;
  }
  void TearDown() override { fs::remove_all(dir_); }

  void setPaths(const fs::path& installer, const fs::path& archive) {
    writeField(settings_.installerPath, kPathUnits, fromPath(installer));
    writeField(settings_.patchPath, kPathUnits, fromPath(archive));
  }
  // Builds with the fixture's stub, a chosen mode and width, and an optional list of files the
  // installer may not overwrite.
  int build(uint32_t mode, StubWidth width = StubWidth::Bits32, std::span<const fs::path> protectedFiles = {}) {
    return buildInstaller(settings_, mode, InstallerStub{stub_, width}, protectedFiles);
  }
  fs::path installer() const { return toPath(settings_.installerPath); }

  fs::path dir_;
  std::vector<uint8_t> stub_, archive_;
  InstallerSettings settings_;
  ProgressLog progress_;
};

TEST_F(SfxBuilderTest, Mode160StoresTheRecordVerbatimAndTheArchiveAtStubPlus5236) {
  ASSERT_EQ(build(160), kSfxOk);
  const auto file = readAll(installer());
  const size_t S = stub_.size();
  // Mode 160 lays out the stub of S bytes, the 20-byte header, the 5216-byte record and then the
  // archive, so the archive starts at S + 5236.
  ASSERT_EQ(file.size(), S + 5236 + archive_.size());
  EXPECT_EQ(slice(file, 0, S), stub_);
  EXPECT_EQ(u32At(file, S), 0x554C4542u);
  EXPECT_EQ(u32At(file, S + 4), 0x31584653u);
  EXPECT_EQ(u32At(file, S + 8), 160u);
  EXPECT_EQ(u32At(file, S + 12), 5216u);
  EXPECT_EQ(u32At(file, S + 16), 5216u);
  EXPECT_EQ(slice(file, S + 5236, archive_.size()), archive_);

  // The caller's record now carries the builder's fields.
  EXPECT_EQ(settings_.stubChecksum, adler32Update(kChecksumSeed, stub_.data(), S));
  EXPECT_EQ(settings_.stubSize, S);
  EXPECT_EQ(settings_.recordSize, 5216u);
  EXPECT_EQ(settings_.recordMode, 160u);
  // The caller's patch checksum is overwritten with the archive's Adler-32, while the stored
  // record keeps the fingerprint 0x12345678 that the caller gave.
  EXPECT_EQ(settings_.patchChecksum, adler32Update(kChecksumSeed, archive_.data(), archive_.size()));

  // The stored record is the caller's record as the installer needs it (see
  // TheStoredRecordHoldsNothingOfTheBuilder), with the fingerprint the caller gave.
  const auto stored = slice(file, S + 20, 5216);
  EXPECT_EQ(stored, recordBytes(storedForm(settings_, 0x12345678), StubWidth::Bits32));

  // Record checksum: from the stub checksum over the record with offset 44 reset.
  auto blanked = stored;
  // The record checksum is taken with its own four bytes at offset 44 set to 0xFF, seeded with the
  // stub checksum. The same value is then stored at offset 44.
  std::memset(blanked.data() + 44, 0xFF, 4);
  EXPECT_EQ(settings_.recordChecksum, adler32Update(settings_.stubChecksum, blanked.data(), blanked.size()));
  EXPECT_EQ(u32At(stored, 44), settings_.recordChecksum);
}

// Without a payload of the caller's, the record says the archive itself
// follows, whatever the caller left in the payload words.
TEST_F(SfxBuilderTest, APlainBuildAlwaysMarksThePayloadAsTheArchive) {
  settings_.payloadKind = kPayloadLzma;
  settings_.payloadStoredSize = 5;
  settings_.payloadArchiveSize = 7;
  ASSERT_EQ(build(160), kSfxOk);
  const auto file = readAll(installer());
  // The payload kind, stored size and archive size words, at record offsets 60, 64 and 68, must be
  // zero whatever the caller set.
  for (size_t field : {60, 64, 68}) EXPECT_EQ(u32At(file, stub_.size() + 20 + field), 0u) << field;
  EXPECT_EQ(slice(file, stub_.size() + 5236, archive_.size()), archive_);
}

// With a payload, its bytes take the archive's place and the record
// describes them; the patch checksum is the archive's own.
TEST_F(SfxBuilderTest, ACompressedPayloadTakesTheArchivesPlace) {
  const std::vector<uint8_t> stored(1000, 0x5D);
  writeAll(dir_ / "update.lzma", stored);
  BinaryFile payloadFile;
  ASSERT_TRUE(payloadFile.open(dir_ / "update.lzma", FileMode::Read));
  // The payload is the open file's native handle, the size of the archive it stands for, and its
  // checksum, 0xABCD0123.
  const InstallerPayload payload{kPayloadLzma, payloadFile.nativeHandle(), archive_.size(), 0xABCD0123};
  ASSERT_EQ(buildInstaller(settings_, 160, InstallerStub{stub_, StubWidth::Bits32}, {}, &payload), kSfxOk);
  const auto file = readAll(installer());
  const size_t record = stub_.size() + 20;
  // The 1000 payload bytes replace the archive after the record. The record gives their kind,
  // their size and the archive's size, and the payload checksum goes both to offset 52 and into
  // the caller's patch checksum.
  ASSERT_EQ(file.size(), record + 5216 + stored.size());
  EXPECT_EQ(u32At(file, record + 60), kPayloadLzma);
  EXPECT_EQ(u32At(file, record + 64), stored.size());
  EXPECT_EQ(u32At(file, record + 68), archive_.size());
  EXPECT_EQ(u32At(file, record + 52), 0xABCD0123u);
  EXPECT_EQ(settings_.patchChecksum, 0xABCD0123u);
  EXPECT_EQ(slice(file, record + 5216, stored.size()), stored);
  EXPECT_EQ(u32At(file, record + 44), settings_.recordChecksum);

  writeAll(dir_ / "update.lzma", {});
  // A payload file that is empty, with its handle still open, is refused as an empty archive.
  EXPECT_EQ(buildInstaller(settings_, 160, InstallerStub{stub_, StubWidth::Bits32}, {}, &payload), kSfxArchiveEmpty);
}

// The record carries only what the installer program reads: where the
// builder kept its files (which can name the publisher's account and
// folders) and the pointers of the process that built it stay out. The
// installer path becomes the installer's file name, whose length gives the
// scrambling key; the caller's own record keeps its values.
TEST_F(SfxBuilderTest, TheStoredRecordHoldsNothingOfTheBuilder) {
  writeField(settings_.targetPath, kPathUnits, u"C:\\Users\\publisher\\target.bin");
  writeField(settings_.sourcePath, kPathUnits, u"C:\\Users\\publisher\\source.bin");
  settings_.ownerWindow = reinterpret_cast<WindowHandle>(uintptr_t(0x7FFE1234));
  const InstallerSettings before = settings_;
  // Each width is built in both the plain and the scrambled mode.
  for (StubWidth width : {StubWidth::Bits32, StubWidth::Bits64}) {
    for (uint32_t mode : {160u, 161u}) {
      SCOPED_TRACE(mode);
      ASSERT_EQ(build(mode, width), kSfxOk);
      const auto file = readAll(installer());
      auto stored = slice(file, stub_.size() + 20, recordSizeFor(width));
      if (mode == 161) {
        // In mode 161 the first stored byte is the key, the length of "setup.exe" as fromPath
        // gives it. Unscrambling must give back the plain stored form.
        EXPECT_EQ(stored[0], fromPath(fs::path("setup.exe")).size()) << "the key: the file name's length";
        unscrambleRecord(stored);
      }
      EXPECT_EQ(stored, recordBytes(storedForm(settings_, 0x12345678), width));
      const std::u8string dirBytes = dir_.u8string();
      // No byte sequence of the scratch folder's UTF-8 path may appear anywhere in the installer.
      // Read as UTF-16 units, the record may not contain "publisher".
      EXPECT_EQ(std::search(file.begin(), file.end(), dirBytes.begin(), dirBytes.end()), file.end());
      const auto* units = reinterpret_cast<const char16_t*>(stored.data());
      EXPECT_EQ(std::u16string_view(units, stored.size() / 2).find(u"publisher"), std::u16string_view::npos);
      // The caller's record keeps its paths and pointers.
      EXPECT_EQ(std::memcmp(settings_.installerPath, before.installerPath, sizeof before.installerPath), 0);
      EXPECT_EQ(settings_.ownerWindow, before.ownerWindow);
      EXPECT_EQ(settings_.progressCallback, before.progressCallback);
      // Each build overwrites the caller's patch checksum with the archive's, so the fingerprint
      // is put back before the next build.
      settings_.patchChecksum = 0x12345678;
    }
  }
}

TEST_F(SfxBuilderTest, Mode161ScramblesWithTheInstallerNameLength) {
  // A 200-unit installer name: K = 200.
  const std::string name = "setup-" + std::string(190, 'x') + ".exe";
  setPaths(dir_ / name, dir_ / "update.pvk");
  ASSERT_EQ(build(161), kSfxOk);

  const auto file = readAll(installer());
  const size_t S = stub_.size();
  EXPECT_EQ(u32At(file, S + 8), 161u);
  EXPECT_EQ(u32At(file, S + 16), 5216u);
  const auto record = recordBytes(storedForm(settings_, 0x12345678), StubWidth::Bits32);
  const auto stored = slice(file, S + 20, 5216);
  // Byte 0 holds K, and each byte i from 1 through 5214 is XORed with the low 8 bits of K + i. For
  // example, byte 1 uses 201 and byte 5214 uses uint8_t(5414) = 38. The last byte, 5215, is stored
  // as it is.
  EXPECT_EQ(stored[0], 200);
  EXPECT_EQ(stored[1], record[1] ^ 201);
  EXPECT_EQ(stored[5214], record[5214] ^ uint8_t(200 + 5214));
  EXPECT_EQ(stored[5215], record[5215]);

  auto recovered = stored;
  unscrambleRecord(recovered);
  EXPECT_EQ(recovered, record);
  EXPECT_EQ(slice(file, S + 5236, archive_.size()), archive_);
}

TEST_F(SfxBuilderTest, ModesWithoutARecordOrWithAReservedOne) {
  // Mode 170 still gives the full record size at S + 12 but a stored size of 0 at S + 16, and the
  // archive follows the header at once.
  ASSERT_EQ(build(170), kSfxOk);  // no record bytes at all
  auto file = readAll(installer());
  const size_t S = stub_.size();
  ASSERT_EQ(file.size(), S + 20 + archive_.size());
  EXPECT_EQ(u32At(file, S + 8), 170u);
  EXPECT_EQ(u32At(file, S + 12), 5216u);
  EXPECT_EQ(u32At(file, S + 16), 0u);
  EXPECT_EQ(slice(file, S + 20, archive_.size()), archive_);

  // Mode 162 reserves the 5216 record bytes and leaves them all zero.
  ASSERT_EQ(build(162), kSfxOk);  // room for the record, all zeros
  file = readAll(installer());
  ASSERT_EQ(file.size(), S + 5236 + archive_.size());
  EXPECT_EQ(slice(file, S + 20, 5216), std::vector<uint8_t>(5216, 0));
}

TEST_F(SfxBuilderTest, SixtyFourBitStubsCarryTheWideRecord) {
  ASSERT_EQ(build(160, StubWidth::Bits64), kSfxOk);
  const auto file = readAll(installer());
  const size_t S = stub_.size();
  // A 64-bit stub takes a 5228-byte record, which must decode back through recordFromBytes with
  // its text and colour intact.
  EXPECT_EQ(u32At(file, S + 12), 5228u);
  EXPECT_EQ(u32At(file, S + 16), 5228u);
  EXPECT_EQ(slice(file, S + 20 + 5228, archive_.size()), archive_);
  InstallerSettings back{};
  ASSERT_TRUE(recordFromBytes(slice(file, S + 20, 5228), StubWidth::Bits64, back));
  EXPECT_EQ(std::u16string(back.productName), u"Product");
  EXPECT_EQ(back.gradientStartColour, 0x00FF8000u);
}

TEST_F(SfxBuilderTest, ReportsProgressPerChunkAndOnceMoreAtTheEnd) {
  ASSERT_EQ(build(161), kSfxOk);
  const uint64_t size = archive_.size();
  // Each chunk reports chunk end × 100 / (size + 1) in integer arithmetic: two full chunks and the
  // short last one, which stays below 100. A final report of exactly 100 follows.
  const std::vector<double> expected = {double(kSfxCopyChunk * 100 / (size + 1)),
                                        double(2 * kSfxCopyChunk * 100 / (size + 1)), double(size * 100 / (size + 1)),
                                        100.0};
  EXPECT_EQ(progress_.percents, expected);
}

// Builds that fail. None reports progress; an installer that was there
// stays byte for byte as it was, and nothing is left beside it.
TEST_F(SfxBuilderTest, FailedBuildsLeaveAnExistingInstallerAsItWas) {
  writeAll(dir_ / "empty.pvk", {});
  fs::create_directories(dir_ / "folder.exe");
  const std::vector<uint8_t> working = {'w', 'o', 'r', 'k', 's'};
  struct Case {
    const char* what;
    fs::path installer, archive;
    int32_t result;
  };
  // Each case gives its expected result. A missing archive is reported as kSfxStubNotWritten. An
  // empty archive gives kSfxArchiveEmpty, and every installer path that cannot be created gives
  // kSfxInstallerNotCreated, whether its folder is missing, it names a folder, it is empty or it
  // names a device.
  std::vector<Case> cases = {
      {"missing archive", dir_ / "setup.exe", dir_ / "missing.pvk", kSfxStubNotWritten},
      {"empty archive", dir_ / "setup.exe", dir_ / "empty.pvk", kSfxArchiveEmpty},
      {"installer in a missing folder", dir_ / "no-such-folder" / "setup.exe", dir_ / "update.pvk",
       kSfxInstallerNotCreated},
      {"installer path naming a folder", dir_ / "folder.exe", dir_ / "update.pvk", kSfxInstallerNotCreated},
      {"no installer path", fs::path(), dir_ / "update.pvk", kSfxInstallerNotCreated},
  };
  // The device case runs only where /dev/full exists.
  if (fs::exists("/dev/full"))
    cases.push_back({"installer path naming a device", "/dev/full", dir_ / "update.pvk", kSfxInstallerNotCreated});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A working installer is written again before each case, and every case builds in mode 161.
    writeAll(dir_ / "setup.exe", working);
    progress_.percents.clear();
    setPaths(c.installer, c.archive);
    EXPECT_EQ(build(161), c.result);
    EXPECT_TRUE(progress_.percents.empty());
    EXPECT_EQ(readAll(dir_ / "setup.exe"), working);
    EXPECT_TRUE(fs::is_directory(dir_ / "folder.exe"));
    std::vector<fs::path> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    // The folder must hold exactly its four original names, so no temporary or partial installer
    // may be left behind.
    EXPECT_EQ(names, (std::vector<fs::path>{"empty.pvk", "folder.exe", "setup.exe", "update.pvk"}));
  }
}

TEST_F(SfxBuilderTest, RefusesToWriteOverItsOwnInputs) {
  // The archive itself, also when spelled differently.
  setPaths(dir_ / "sub" / ".." / "update.pvk", dir_ / "update.pvk");
  fs::create_directories(dir_ / "sub");
  EXPECT_EQ(build(161), kSfxInstallerNotCreated);
  EXPECT_EQ(readAll(dir_ / "update.pvk"), archive_);

  // A protected file such as the library that carries the stub.
  writeAll(dir_ / "library.dll", stub_);
  // A file passed as protected, here one holding the stub's bytes, may not be written over, and it
  // must keep its bytes.
  const fs::path protectedFiles[] = {dir_ / "library.dll"};
  setPaths(dir_ / "library.dll", dir_ / "update.pvk");
  EXPECT_EQ(build(161, StubWidth::Bits32, protectedFiles), kSfxInstallerNotCreated);
  EXPECT_EQ(readAll(dir_ / "library.dll"), stub_);
}

TEST_F(SfxBuilderTest, ACallerStubMustBeAWindowsProgram) {
  // Not a PE image: refused as "no stub" before anything is created.
  EXPECT_EQ(PlenvokEncodeMakeSfxWithStub(&settings_, 161, stub_.data(), stub_.size()), kSfxStubNotFound);
  EXPECT_FALSE(fs::exists(installer()));
  EXPECT_EQ(PlenvokEncodeMakeSfxWithStub(&settings_, 161, nullptr, 0), kSfxStubNotFound);
}

}  // namespace
}  // namespace plenvok
