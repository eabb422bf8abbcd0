// The installer's core, natively: an installer built by the builder is read
// back and verified, and updates a file in place through the real decoder.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/installer_file.h"
#include "common/text.h"
#include "decoder/tests/archive_builder.h"
#include "encoder/sfx_builder.h"
#include "installer/file_update.h"
#include "installer/install_job.h"
#include "installer/installer_image.h"
#include "installer/installer_result.h"

namespace plenvok::installer {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

Bytes readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
void writeAll(const fs::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}
void put32(Bytes& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
void put16(Bytes& b, size_t at, uint16_t v) { std::memcpy(b.data() + at, &v, 2); }

// A minimal PE image of the native width: headers up to 0x200, one section of
// 0x200 bytes behind them, so the program ends at 0x400.
Bytes fakeStubProgram() {
  Bytes pe(0x400, 0xCC);
  std::fill(pe.begin(), pe.begin() + 0x200, 0);
  pe[0] = 'M';
  pe[1] = 'Z';
  put32(pe, 0x3C, 0x40);
  std::memcpy(pe.data() + 0x40, "PE\0\0", 4);
  const size_t coff = 0x44;
  const bool wide = kNativeStubWidth == StubWidth::Bits64;
  put16(pe, coff, wide ? 0x8664 : 0x014C);
  put16(pe, coff + 2, 1);
  const uint16_t optionalSize = wide ? 240 : 224;
  put16(pe, coff + 16, optionalSize);
  put32(pe, coff + 20 + 60, 0x200);  // SizeOfHeaders
  const size_t section = coff + 20 + optionalSize;
  put32(pe, section + 16, 0x200);  // SizeOfRawData
  put32(pe, section + 20, 0x200);  // PointerToRawData
  return pe;
}

struct Said {
  std::vector<std::u16string> lines;
  bool mentions(std::u16string_view text) const {
    for (const auto& line : lines)
      if (line.find(text) != std::u16string::npos) return true;
    return false;
  }
};

class InstallerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("plenvok-installer-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "app");
    stub_ = fakeStubProgram();
    oldFile_ = test::randomBytes(60000, 1);
    newFile_ = Bytes(oldFile_.begin(), oldFile_.begin() + 20000);
    const Bytes inserted = test::randomBytes(777, 2);
    newFile_.insert(newFile_.end(), inserted.begin(), inserted.end());
    newFile_.insert(newFile_.end(), oldFile_.begin() + 25000, oldFile_.end());
    test::ArchiveBuilder archive;
    archive.copy(0, 20000).literal(inserted).copy(25000, 35000).describe(oldFile_, newFile_);
    writeField(archive.header.sourceFileName, kPathUnits, u"app.bin");
    writeAll(dir_ / "update.pvk", archive.bytes());
    writeAll(dir_ / "app" / "app.bin", oldFile_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Builds app/setup.exe; `fingerprint` false leaves the patch checksum out.
  fs::path buildSetup(uint8_t backup = 1, uint32_t mode = kRecordModeScrambled, bool fingerprint = true) {
    InstallerSettings settings{};
    settings.recordTag = kInstallerRecordTag;
    settings.magic1 = kInstallerMagic1;
    settings.magic2 = kInstallerMagic2;
    settings.windowAtStart = 97;
    settings.backUpTarget = backup;
    settings.patchChecksum = 0xFFFFFFFF;
    settings.priority = 3;
    const fs::path setup = dir_ / "app" / "setup.exe";
    writeField(settings.installerPath, kPathUnits, fromPath(setup));
    writeField(settings.patchPath, kPathUnits, fromPath(dir_ / "update.pvk"));
    if (fingerprint) {
      const Bytes archive = readAll(dir_ / "update.pvk");
      settings.patchChecksum = test::checksumOf(archive);
    }
    EXPECT_EQ(buildInstaller(settings, mode, InstallerStub{stub_, kNativeStubWidth}), 0);
    return setup;
  }

  int install(const fs::path& setup, const fs::path& commandLineFile = {}) {
    InstallerImage image;
    const ImageStatus status = readInstallerImage(setup, image);
    if (status != ImageStatus::Ok) return kResultDamagedInstaller;
    InstallRequest request;
    request.installerFile = setup;
    request.fileFromCommandLine = commandLineFile;
    request.currentFolder = dir_;
    request.say = [this](const std::u16string& text) { said_.lines.push_back(text); };
    request.progress = progress_;
    return runInstall(request, image);
  }

  std::vector<fs::path> filesIn(const fs::path& folder) {
    std::vector<fs::path> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
  Bytes stub_, oldFile_, newFile_;
  Said said_;
  InstallerProgressCallback progress_ = nullptr;
};

TEST_F(InstallerTest, ReadsBackWhatTheBuilderWrote) {
  for (uint32_t mode : {kRecordModePlain, kRecordModeScrambled}) {
    const fs::path setup = buildSetup(1, mode);
    InstallerImage image;
    ASSERT_EQ(readInstallerImage(setup, image), ImageStatus::Ok) << mode;
    EXPECT_EQ(image.stubSize, stub_.size());
    EXPECT_EQ(image.archiveOffset, stub_.size() + 20 + recordSizeFor(kNativeStubWidth));
    EXPECT_EQ(image.archiveSize, fs::file_size(dir_ / "update.pvk"));
    EXPECT_EQ(image.settings.recordTag, kInstallerRecordTag);
    EXPECT_EQ(image.settings.backUpTarget, 1);
    EXPECT_EQ(image.settings.windowAtStart, 97u);
  }
}

TEST_F(InstallerTest, RefusesDamagedAndUnfinishedInstallers) {
  const fs::path setup = buildSetup();
  const Bytes good = readAll(setup);
  const size_t S = stub_.size();
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
    ImageStatus expected;
  };
  const Case cases[] = {
      {"byte of the program", [](Bytes& b) { b[0x300] ^= 1; }, ImageStatus::ProgramDamaged},
      {"byte of the record", [S](Bytes& b) { b[S + 20 + 3200] ^= 1; }, ImageStatus::RecordDamaged},
      {"byte of the archive", [](Bytes& b) { b[b.size() - 100] ^= 1; }, ImageStatus::ArchiveDamaged},
      {"archive cut short", [](Bytes& b) { b.resize(b.size() - 100); }, ImageStatus::ArchiveDamaged},
      {"no archive at all", [S](Bytes& b) { b.resize(S + 20 + recordSizeFor(kNativeStubWidth)); },
       ImageStatus::ArchiveDamaged},
      {"record cut short", [S](Bytes& b) { b.resize(S + 1000); }, ImageStatus::RecordDamaged},
      {"program only", [S](Bytes& b) { b.resize(S); }, ImageStatus::NoSettings},
      {"blank block header (failed build)", [S](Bytes& b) { std::fill_n(b.begin() + S, 8, 0); },
       ImageStatus::NoSettings},
      {"record mode without a record", [S](Bytes& b) { put32(b, S + 8, 170); }, ImageStatus::UnknownMode},
      {"not a program", [](Bytes& b) { b[0] = 'X'; }, ImageStatus::NoSettings},
  };
  for (const Case& c : cases) {
    Bytes bytes = good;
    c.damage(bytes);
    writeAll(setup, bytes);
    InstallerImage image;
    EXPECT_EQ(readInstallerImage(setup, image), c.expected) << c.what;
  }
}

TEST_F(InstallerTest, UpdatesTheFileBesideTheInstallerAndKeepsABackup) {
  const fs::path setup = buildSetup(1);
  writeAll(dir_ / "app" / "app.bin.bak", {1, 2, 3});  // an older backup is never overwritten
  EXPECT_EQ(install(setup), 0);
  EXPECT_EQ(readAll(dir_ / "app" / "app.bin"), newFile_);
  EXPECT_EQ(readAll(dir_ / "app" / "app.bin.1.bak"), oldFile_);
  EXPECT_EQ(readAll(dir_ / "app" / "app.bin.bak"), Bytes({1, 2, 3}));
  EXPECT_EQ(filesIn(dir_ / "app"),
            (std::vector<fs::path>{"app.bin", "app.bin.1.bak", "app.bin.bak", "setup.exe"}));

  // Running it again finds the new version and leaves it alone.
  EXPECT_EQ(install(setup), 0);
  EXPECT_TRUE(said_.mentions(u"already up to date"));
  EXPECT_EQ(readAll(dir_ / "app" / "app.bin"), newFile_);
  EXPECT_EQ(filesIn(dir_ / "app").size(), 4u);
}

TEST_F(InstallerTest, WithoutBackupOnlyTheFileChanges) {
  const fs::path setup = buildSetup(0);
  EXPECT_EQ(install(setup), 0);
  EXPECT_EQ(readAll(dir_ / "app" / "app.bin"), newFile_);
  EXPECT_EQ(filesIn(dir_ / "app"), (std::vector<fs::path>{"app.bin", "setup.exe"}));
}

TEST_F(InstallerTest, TheCommandLineFileComesFirstAndTheCurrentFolderLast) {
  const fs::path setup = buildSetup(0);
  writeAll(dir_ / "elsewhere.bin", oldFile_);
  EXPECT_EQ(install(setup, dir_ / "elsewhere.bin"), 0);
  EXPECT_EQ(readAll(dir_ / "elsewhere.bin"), newFile_);
  EXPECT_EQ(readAll(dir_ / "app" / "app.bin"), oldFile_);

  fs::rename(dir_ / "app" / "app.bin", dir_ / "app.bin");  // now only in the current folder
  EXPECT_EQ(install(setup), 0);
  EXPECT_EQ(readAll(dir_ / "app.bin"), newFile_);

  fs::remove(dir_ / "app.bin");
  EXPECT_EQ(install(setup), kResultNoFileToUpdate);
  EXPECT_TRUE(said_.mentions(u"\"app.bin\""));
}

TEST_F(InstallerTest, AWrongFileIsRefusedAndLeftAlone) {
  const fs::path setup = buildSetup(1);
  Bytes other = oldFile_;
  other[123] ^= 0x40;  // same size, other contents
  writeAll(dir_ / "app" / "app.bin", other);
  EXPECT_EQ(install(setup), -5);
  EXPECT_TRUE(said_.mentions(u"expects \"app.bin\" of 60000 bytes"));
  other.push_back(0);  // other size
  writeAll(dir_ / "app" / "app.bin", other);
  EXPECT_EQ(install(setup), -4);
  EXPECT_EQ(readAll(dir_ / "app" / "app.bin"), other);
  EXPECT_EQ(filesIn(dir_ / "app"), (std::vector<fs::path>{"app.bin", "setup.exe"}));
}

TEST_F(InstallerTest, AFailingDecodeLeavesTheOriginalAndNoTemporaryFile) {
  // Without a fingerprint the damage reaches the decoder, which must catch it.
  const fs::path setup = buildSetup(1, kRecordModeScrambled, false);
  Bytes bytes = readAll(setup);
  bytes[bytes.size() - 30] ^= 0x55;  // inside the command streams or literals
  writeAll(setup, bytes);
  EXPECT_NE(install(setup), 0);
  EXPECT_EQ(readAll(dir_ / "app" / "app.bin"), oldFile_);
  EXPECT_EQ(filesIn(dir_ / "app"), (std::vector<fs::path>{"app.bin", "setup.exe"}));
  EXPECT_TRUE(said_.mentions(u"was left unchanged"));
}

TEST_F(InstallerTest, CancellingLeavesTheOriginal) {
  const fs::path setup = buildSetup(1);
  progress_ = [](uint32_t, uint32_t, double, double, uintptr_t, WindowHandle) PLENVOK_CDECL { return -120; };
  EXPECT_EQ(install(setup), 1);
  EXPECT_EQ(readAll(dir_ / "app" / "app.bin"), oldFile_);
  EXPECT_EQ(filesIn(dir_ / "app"), (std::vector<fs::path>{"app.bin", "setup.exe"}));
}

TEST(FileNames, TemporaryAndBackupNamesNeverTakeAnExistingFile) {
  const fs::path dir = fs::temp_directory_path() / "plenvok-installer-names";
  fs::remove_all(dir);
  fs::create_directories(dir);
  EXPECT_EQ(backupPathFor(dir / "a.dll"), dir / "a.dll.bak");
  writeAll(dir / "a.dll.bak", {});
  writeAll(dir / "a.dll.1.bak", {});
  EXPECT_EQ(backupPathFor(dir / "a.dll"), dir / "a.dll.2.bak");
  EXPECT_EQ(temporaryPathFor(dir / "a.dll"), dir / "a.dll.new");
  writeAll(dir / "a.dll.new", {});
  EXPECT_EQ(temporaryPathFor(dir / "a.dll"), dir / "a.dll.new1");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace plenvok::installer
