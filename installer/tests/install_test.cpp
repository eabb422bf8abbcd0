// The installer's core, natively: an installer built by the builder is read
// back and verified, and updates a file in place through the real decoder.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "common/byte_stream.h"
#include "common/installer_file.h"
#include "common/payload_packer.h"
#include "common/platform/binary_file.h"
#include "common/text.h"
#include "testing/archive_builder.h"
#include "testing/installer_program.h"
#include "encoder/sfx_builder.h"
#include "encoder/transport_coder.h"
#include "installer/install_job.h"
#include "common/installer_image.h"
#include "installer/installer_result.h"
#include "installer/unpacked_archive.h"
#include "common/platform/file_replace.h"
#include "decoder/plenvok_decode.h"

namespace plenvok::installer {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

using test::readAll;
using test::writeAll;
void put32(Bytes& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
void put16(Bytes& b, size_t at, uint16_t v) { std::memcpy(b.data() + at, &v, 2); }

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
    stub_ = test::fakeInstallerProgram();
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
  void TearDown() override {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(dir_ / "app", ignored))  // read-only files, where a test made them
      fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add, ignored);
    fs::remove_all(dir_, ignored);
  }

  // Rewrites update.pvk with another source file name in its header.
  void nameTheSourceFile(std::u16string_view name, std::u16string_view fromVersion = u"1.0") {
    test::ArchiveBuilder archive;
    archive.verbatimName = true;
    const Bytes inserted(newFile_.begin() + 20000, newFile_.begin() + 20777);
    archive.copy(0, 20000).literal(inserted).copy(25000, 35000).describe(oldFile_, newFile_);
    writeField(archive.header.sourceFileName, kPathUnits, name);
    writeField(archive.header.sourceVersion, kVersionTextUnits, fromVersion);
    writeField(archive.header.targetVersion, kVersionTextUnits, u"2.0");
    writeAll(dir_ / "update.pvk", archive.bytes());
  }

  // Builds app/setup.exe; `fingerprint` false leaves the patch checksum out.
  fs::path buildSetup(uint8_t backup = 1, uint32_t mode = kRecordModeScrambled, bool fingerprint = true,
                      bool compress = false) {
    InstallerSettings settings = initialInstallerSettings();
    settings.windowAtStart = kStartSilent;
    settings.backUpTarget = backup;
    const fs::path setup = dir_ / "app" / "setup.exe";
    writeField(settings.installerPath, kPathUnits, fromPath(setup));
    writeField(settings.patchPath, kPathUnits, fromPath(dir_ / "update.pvk"));
    if (fingerprint) {
      const Bytes archive = readAll(dir_ / "update.pvk");
      settings.patchChecksum = test::checksumOf(archive);
    }
    if (!compress) {
      EXPECT_EQ(buildInstaller(settings, mode, InstallerStub{stub_, kNativeStubWidth}), 0);
      return setup;
    }
    const Bytes archive = readAll(dir_ / "update.pvk");
    Bytes payload;
    MemoryStream in(archive.data(), archive.size());
    EXPECT_EQ(packPayload(in, archive.size(), [&](const uint8_t* bytes, size_t n) {
                payload.insert(payload.end(), bytes, bytes + n);
                return true;
              }),
              PackResult::Ok);
    writeAll(dir_ / "update.lzma", payload);
    BinaryFile payloadFile;
    EXPECT_TRUE(payloadFile.open(dir_ / "update.lzma", FileMode::Read));
    const InstallerPayload stored{kPayloadLzma, payloadFile.nativeHandle(), archive.size(), test::checksumOf(archive)};
    EXPECT_EQ(buildInstaller(settings, mode, InstallerStub{stub_, kNativeStubWidth}, {}, &stored), 0);
    return setup;
  }
  fs::path buildCompressedSetup(uint8_t backup = 1, uint32_t mode = kRecordModeScrambled) {
    return buildSetup(backup, mode, true, true);
  }
  // An installer of the compressed patch (update.pvkz) made from update.pvk
  // and the old file.
  fs::path buildTransportSetup(uint32_t mode = kRecordModeScrambled) {
    const Bytes archive = readAll(dir_ / "update.pvk");
    Bytes transport;
    EXPECT_EQ(codeTransport(archive, oldFile_,
                            [&](const uint8_t* bytes, size_t n) {
                              transport.insert(transport.end(), bytes, bytes + n);
                              return true;
                            }),
              kCompressOk);
    writeAll(dir_ / "update.pvkz", transport);
    InstallerSettings settings = initialInstallerSettings();  // the patch's fingerprint left out
    settings.windowAtStart = kStartSilent;
    const fs::path setup = dir_ / "app" / "setup.exe";
    writeField(settings.installerPath, kPathUnits, fromPath(setup));
    writeField(settings.patchPath, kPathUnits, fromPath(dir_ / "update.pvkz"));
    EXPECT_EQ(buildInstaller(settings, mode, InstallerStub{stub_, kNativeStubWidth}), 0);
    return setup;
  }

  // The archive of `image`, unpacked from the installer beside app/app.bin
  // as the installer does it, when that fails: how, with nothing kept.
  UnpackedArchive::Status unpackFailure(const fs::path& setup, const InstallerImage& image) {
    UnpackedArchive unpacked;
    BinaryFile installerFile;
    EXPECT_TRUE(installerFile.open(setup, FileMode::Read));
    const UnpackedArchive::Status status = unpacked.unpack(installerFile, image, dir_ / "app" / "app.bin");
    EXPECT_EQ(unpacked.handle(), -1);
    return status;
  }

  int install(const fs::path& setup, const fs::path& commandLineFile = {},
              std::function<bool(const UpdatePlan&)> confirm = {}) {
    // As the installer program reads itself: a compressed patch is checked
    // whole when runInstall restores it.
    InstallerImage image;
    const ImageStatus status = readInstallerImage(setup, image, kNativeStubWidth, ArchiveCheck::HeadOnly);
    if (status != ImageStatus::Ok) return kResultDamagedInstaller;
    InstallRequest request;
    request.installerFile = setup;
    request.fileFromCommandLine = commandLineFile;
    request.currentFolder = dir_;
    request.say = [this](const std::u16string& text) { said_.lines.push_back(text); };
    request.progress = progress_;
    request.confirm = std::move(confirm);
    return runInstall(request, image);
  }

  struct DamageCase {
    const char* what;
    std::function<void(Bytes&)> damage;
    ImageStatus expected;
  };
  // Writes each damaged copy of the installer `good` in place of `setup`
  // and checks how it reads back; with `run`, also that running it changes
  // nothing and leaves nothing behind.
  void expectRefused(const fs::path& setup, const Bytes& good, std::span<const DamageCase> cases, bool run) {
    for (const DamageCase& c : cases) {
      Bytes bytes = good;
      c.damage(bytes);
      writeAll(setup, bytes);
      InstallerImage image;
      EXPECT_EQ(readInstallerImage(setup, image), c.expected) << c.what;
      if (!run) continue;
      EXPECT_EQ(install(setup), kResultDamagedInstaller) << c.what;
      EXPECT_EQ(readAll(dir_ / "app" / "app.bin"), oldFile_) << c.what;
      EXPECT_EQ(filesIn(dir_ / "app"), (std::vector<fs::path>{"app.bin", "setup.exe"})) << c.what;
    }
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
    EXPECT_EQ(image.payloadOffset, stub_.size() + 20 + recordSizeFor(kNativeStubWidth));
    EXPECT_EQ(image.archiveSize, fs::file_size(dir_ / "update.pvk"));
    EXPECT_EQ(image.settings.recordTag, kInstallerRecordTag);
    EXPECT_EQ(image.settings.backUpTarget, 1);
    EXPECT_EQ(image.settings.windowAtStart, kStartSilent);
  }
}

TEST_F(InstallerTest, RefusesDamagedAndUnfinishedInstallers) {
  const fs::path setup = buildSetup();
  const Bytes good = readAll(setup);
  const size_t S = stub_.size();
  const DamageCase cases[] = {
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
  expectRefused(setup, good, cases, false);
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

// Cancel works at every stage: while a compressed patch is unpacked the
// installer stops at once, asks nothing and leaves nothing behind.
TEST_F(InstallerTest, CancellingWhileThePatchIsUnpackedStopsThere) {
  const fs::path setup = buildCompressedSetup(1);
  InstallerImage image;
  ASSERT_EQ(readInstallerImage(setup, image, kNativeStubWidth, ArchiveCheck::HeadOnly), ImageStatus::Ok);
  InstallRequest request;
  request.installerFile = setup;
  request.currentFolder = dir_;
  request.say = [this](const std::u16string& text) { said_.lines.push_back(text); };
  int asked = 0;
  request.cancelled = [&] { return ++asked > 1; };  // the user presses Cancel while it unpacks
  bool confirmed = false;
  request.confirm = [&](const UpdatePlan&) { return confirmed = true; };
  EXPECT_EQ(runInstall(request, image), kResultCancelled);
  EXPECT_FALSE(confirmed);
  EXPECT_TRUE(said_.mentions(u"cancelled"));
  EXPECT_EQ(readAll(dir_ / "app" / "app.bin"), oldFile_);
  EXPECT_EQ(filesIn(dir_ / "app"), (std::vector<fs::path>{"app.bin", "setup.exe"}));
}

// What the installer checked is what it applies: while the user is asked,
// something that can write the folder puts another archive under the names
// the restored patch would have, and moves another installer into the
// installer's place (where the system lets it). Neither is read: the update
// is the checked one.
TEST_F(InstallerTest, WhatWasCheckedIsWhatIsApplied) {
  // Another installer, for another archive of the same old file.
  test::ArchiveBuilder other;
  const Bytes otherNew = test::randomBytes(5000, 77);
  other.literal(otherNew).describe(oldFile_, otherNew);
  writeField(other.header.sourceFileName, kPathUnits, u"app.bin");
  const Bytes otherArchive = other.bytes();
  const Bytes archive = readAll(dir_ / "update.pvk");
  writeAll(dir_ / "update.pvk", otherArchive);
  const fs::path otherSetup = dir_ / "other-setup.exe";
  fs::copy_file(buildSetup(0), otherSetup);
  writeAll(dir_ / "update.pvk", archive);

  for (const bool compressed : {false, true}) {
    SCOPED_TRACE(compressed ? "compressed" : "plain");
    writeAll(dir_ / "app" / "app.bin", oldFile_);
    const fs::path setup = buildSetup(0, kRecordModeScrambled, true, compressed);
    std::vector<fs::path> planted;
    const auto swap = [&](const UpdatePlan&) {
      for (const char* name : {"app.bin.patch", "app.bin.patch1"})
        if (writeAll(dir_ / "app" / name, otherArchive)) planted.push_back(dir_ / "app" / name);
      std::error_code refused;  // Windows keeps a file held open from being moved
      fs::rename(setup, dir_ / "checked-setup.exe", refused);
      if (!refused) fs::copy_file(otherSetup, setup);
      return true;
    };
    BinaryFile held;
    ASSERT_TRUE(held.open(setup, FileMode::ReadHeld));
    InstallerImage image;
    ASSERT_EQ(readInstallerImage(held, held.size(), image, kNativeStubWidth, ArchiveCheck::HeadOnly), ImageStatus::Ok);
    InstallRequest request;
    request.installerFile = setup;
    request.installerHandle = held.nativeHandle();
    request.currentFolder = dir_;
    request.say = [this](const std::u16string& text) { said_.lines.push_back(text); };
    request.confirm = swap;
    EXPECT_EQ(runInstall(request, image), 0);
    held.close();
    EXPECT_EQ(readAll(dir_ / "app" / "app.bin"), newFile_);
    EXPECT_FALSE(planted.empty());
    for (const fs::path& file : planted) EXPECT_EQ(readAll(file), otherArchive) << file;
    for (const fs::path& file : planted) fs::remove(file);
    fs::remove(dir_ / "checked-setup.exe");
  }
}

// Should the new version fail to take the file's place, the file stays as
// it was and so says the installer; only when the file cannot be found in
// place any more is its backup kept, and the installer says where it is.
bool refusePlacing(const NativePath&, const NativePath&) { return false; }
bool moveAwayAndRefuse(const NativePath&, const NativePath& finalPath) {
  fs::rename(fs::path(finalPath), fs::path(finalPath).string() + ".elsewhere");
  return false;
}

TEST_F(InstallerTest, AFailedReplaceSaysTruthfullyWhereTheOriginalIs) {
  const fs::path setup = buildSetup(1);
  setPlaceHookForTests(&refusePlacing);
  EXPECT_EQ(install(setup), kResultReplaceFailed);
  EXPECT_TRUE(said_.mentions(u"app.bin was left unchanged"));
  EXPECT_EQ(readAll(dir_ / "app" / "app.bin"), oldFile_);
  EXPECT_EQ(filesIn(dir_ / "app"), (std::vector<fs::path>{"app.bin", "setup.exe"}));

  said_.lines.clear();
  setPlaceHookForTests(&moveAwayAndRefuse);
  EXPECT_EQ(install(setup), kResultReplaceFailed);
  setPlaceHookForTests(nullptr);
  EXPECT_FALSE(said_.mentions(u"left unchanged"));
  EXPECT_TRUE(said_.mentions(u"its previous version is kept as " + fromPath(dir_ / "app" / "app.bin.bak")));
  EXPECT_EQ(readAll(dir_ / "app" / "app.bin.bak"), oldFile_);
}

// A name from the installer's file that is not a bare file name is never
// looked for: a file it points at outside the installer's folder stays as
// it was, and a silent installer ends with its file-not-found status.
TEST_F(InstallerTest, ANameThatIsNotAPlainFileNameIsNotLookedFor) {
  fs::create_directories(dir_ / "other");
  writeAll(dir_ / "other" / "settings.dat", oldFile_);
#ifndef _WIN32
  writeAll(dir_ / "app" / "CON", oldFile_);  // a device name; on Windows no file can bear it
#endif
  const std::u16string outside = fromPath(dir_ / "other" / "settings.dat");
  for (std::u16string name : {u"../other/settings.dat", u"..\\other\\settings.dat", outside.c_str(),
                              u"C:\\other\\settings.dat", u"\\\\server\\share\\settings.dat", u"app.bin:stream",
                              u"CON", u"nul.txt", u"app.bin.", u"app.bin ", u".."}) {
    SCOPED_TRACE(std::string(name.begin(), name.end()));
    nameTheSourceFile(name);
    const fs::path setup = buildSetup(0);
    said_.lines.clear();
    EXPECT_EQ(install(setup), kResultNoFileToUpdate);
    EXPECT_TRUE(said_.mentions(u"not a plain file name"));
    EXPECT_EQ(readAll(dir_ / "other" / "settings.dat"), oldFile_);
#ifndef _WIN32
    EXPECT_EQ(readAll(dir_ / "app" / "CON"), oldFile_);
#endif
    EXPECT_EQ(filesIn(dir_ / "other"), std::vector<fs::path>{"settings.dat"});
  }
  // The user's own choice on the command line is theirs to make.
  EXPECT_EQ(install(buildSetup(0), dir_ / "other" / "settings.dat"), 0);
  EXPECT_EQ(readAll(dir_ / "other" / "settings.dat"), newFile_);
}

TEST(FileNames, OnlyBareFileNamesArePlain) {
  for (std::u16string_view name :
       {u"app.bin", u"a", u"setup 2.exe", u"console.txt", u"COM10", u"LPT", u"..a", u"\u00e9t\u00e9.dll"})
    EXPECT_TRUE(isPlainFileName(name)) << std::string(name.begin(), name.end());
  for (std::u16string_view name : {u"", u".", u"..", u"a/b", u"a\\b", u"C:x", u"a:b", u"a*", u"a?", u"a\"b", u"a<b",
                                   u"a|b", u"a\tb", u"a.", u"a ", u"con", u"Con.txt", u"NUL", u"aux.tar.gz", u"prn",
                                   u"COM1", u"lpt9.log", u"com\u00b9", u"CONIN$", u"conout$.x",
                                   // shown as another name, or not shown at all
                                   u"app\u202Egpj.exe", u"\u2067app.exe", u"a\u200Fb", u"a\u0085b", u"a\u009Bb",
                                   u"a\xD800z", u"a\xDC00"})
    EXPECT_FALSE(isPlainFileName(name)) << std::string(name.begin(), name.end());
  EXPECT_TRUE(isPlainFileName(u"\xD83D\xDE00.txt")) << "a surrogate pair is a character like any other";
  EXPECT_EQ(escapeControls(u"a\u202Eb\xD800z\x1B\u0085\xD83D\xDE00"),
            u"a\\u202Eb\\uD800z\\x1B\\x85\xD83D\xDE00");
  EXPECT_FALSE(isPlainFileName(std::u16string(256, u'a')));
}

// Every name the update creates beside the file must fit before anything
// is read or unpacked: a path too long for them is refused at once, with a
// message that says so.
TEST_F(InstallerTest, APathTooLongForTheFilesMadeBesideItIsRefusedFirst) {
  fs::path deep = dir_ / "deep";
  while (kLongestFilePath - fromPath(deep).size() > 200) deep /= std::string(100, 'd');
  const std::string name(kLongestFilePath - fromPath(deep).size(), 'f');  // one more than fits, with the '/'
  fs::create_directories(deep);
  const fs::path file = deep / name;
  ASSERT_EQ(fromPath(file).size(), kLongestFilePath + 1);
  writeAll(file, oldFile_);
  for (const bool compressed : {false, true}) {
    said_.lines.clear();
    EXPECT_EQ(install(buildSetup(1, kRecordModeScrambled, true, compressed), file), -3);
    EXPECT_TRUE(said_.mentions(u"is too long")) << compressed;
    EXPECT_FALSE(said_.mentions(u"Unpacking"));
    EXPECT_EQ(readAll(file), oldFile_);
    EXPECT_EQ(std::distance(fs::directory_iterator(deep), fs::directory_iterator()), 1);
  }
  // One unit shorter, and it is updated.
  const fs::path shorter = deep / name.substr(1);
  writeAll(shorter, oldFile_);
  EXPECT_EQ(install(buildSetup(0), shorter), 0);
  EXPECT_EQ(readAll(shorter), newFile_);
}

// The updated file keeps the original's attributes: a read-only file stays
// read-only (and its backup is the original, as it was).
TEST_F(InstallerTest, TheUpdatedFileKeepsTheOriginalsAttributes) {
  const fs::path file = dir_ / "app" / "app.bin";
  fs::permissions(file, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  EXPECT_EQ(install(buildSetup(1)), 0);
  EXPECT_EQ(readAll(file), newFile_);
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::owner_write, fs::perms::none);
  EXPECT_EQ(readAll(dir_ / "app" / "app.bin.bak"), oldFile_);
  EXPECT_EQ(filesIn(dir_ / "app"), (std::vector<fs::path>{"app.bin", "app.bin.bak", "setup.exe"}));
}

// A windowed installer first shows what it will do; "Cancel" changes nothing.
TEST_F(InstallerTest, NothingChangesBeforeTheUserAgrees) {
  nameTheSourceFile(u"app.bin");
  for (const bool compressed : {false, true}) {
    const fs::path setup = buildSetup(1, kRecordModeScrambled, true, compressed);
    std::vector<UpdatePlan> asked;
    EXPECT_EQ(install(setup, {}, [&](const UpdatePlan& plan) { asked.push_back(plan); return false; }),
              kResultCancelled);
    EXPECT_EQ(readAll(dir_ / "app" / "app.bin"), oldFile_);
    EXPECT_EQ(filesIn(dir_ / "app"), (std::vector<fs::path>{"app.bin", "setup.exe"})) << compressed;
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].file, fs::absolute(dir_ / "app" / "app.bin"));
    EXPECT_EQ(asked[0].fromVersion, u"1.0");
    EXPECT_EQ(asked[0].toVersion, u"2.0");
    EXPECT_TRUE(asked[0].keepBackup);
    const std::u16string question = planText(asked[0]);
    EXPECT_NE(question.find(fromPath(fs::absolute(dir_ / "app" / "app.bin"))), std::u16string::npos);
    EXPECT_NE(question.find(u"from version 1.0 to version 2.0"), std::u16string::npos);
    EXPECT_NE(question.find(u"backup"), std::u16string::npos);

    EXPECT_EQ(install(setup, {}, [](const UpdatePlan&) { return true; }), 0);
    EXPECT_EQ(readAll(dir_ / "app" / "app.bin"), newFile_);
    writeAll(dir_ / "app" / "app.bin", oldFile_);
    fs::remove(dir_ / "app" / "app.bin.bak");
  }
}

// The user data, window handle and callback in a stored record are never
// taken: they belong to the process that runs the installer.
TEST_F(InstallerTest, PointersAreNeverTakenFromTheFile) {
  InstallerSettings settings{};
  settings.userData = 0x1111;
  settings.ownerWindow = reinterpret_cast<WindowHandle>(uintptr_t(0x2222));
  settings.progressCallback = reinterpret_cast<InstallerProgressCallback>(uintptr_t(0x3333));
  settings.solidColour = 0x00445566;
  for (StubWidth width : {StubWidth::Bits32, StubWidth::Bits64}) {
    InstallerSettings back{};
    ASSERT_TRUE(recordFromBytes(recordBytes(settings, width), width, back));
    EXPECT_EQ(back.userData, 0u);
    EXPECT_EQ(back.ownerWindow, nullptr);
    EXPECT_EQ(back.progressCallback, nullptr);
    EXPECT_EQ(back.solidColour, 0x00445566u);
  }
}

// Signing appends a certificate table (after padding the file to 8 bytes)
// and points the PE security entry at it, rewriting the image checksum too.
// The installer still finds its archive and updates its file.
Bytes signLikeASigningTool(Bytes file, uint32_t imageChecksum) {
  while (file.size() % 8) file.push_back(0);
  const uint32_t tableAt = static_cast<uint32_t>(file.size());
  Bytes table(1500, 0x30);
  put32(table, 0, static_cast<uint32_t>(table.size()));  // WIN_CERTIFICATE: length, revision, type
  put16(table, 4, 0x0200);
  put16(table, 6, 0x0002);
  file.insert(file.end(), table.begin(), table.end());
  const auto signature = peSignatureOf(file);
  EXPECT_TRUE(signature && signature->securityEntry);
  put32(file, signature->securityEntry, tableAt);
  put32(file, signature->securityEntry + 4, static_cast<uint32_t>(table.size()));
  put32(file, signature->checksumField, imageChecksum);
  return file;
}

TEST_F(InstallerTest, ASignedInstallerStillVerifiesAndUpdates) {
  // Archives of four lengths: signing pads each differently before the
  // table. A compressed payload ends where its stored length says.
  for (const bool compressed : {false, true}) {
    for (std::u16string version : {u"", u"1", u"12", u"123"}) {
      nameTheSourceFile(u"app.bin", version);
      const fs::path setup = buildSetup(0, kRecordModeScrambled, true, compressed);
      writeAll(setup, signLikeASigningTool(readAll(setup), 0x00012345));
      InstallerImage image;
      ASSERT_EQ(readInstallerImage(setup, image), ImageStatus::Ok) << fs::file_size(dir_ / "update.pvk");
      EXPECT_EQ(image.archiveSize, fs::file_size(dir_ / "update.pvk"));
      writeAll(dir_ / "app" / "app.bin", oldFile_);
      EXPECT_EQ(install(setup), 0) << compressed;
      EXPECT_EQ(readAll(dir_ / "app" / "app.bin"), newFile_);
    }
  }
  const Bytes unsigned_ = readAll(buildSetup(0));
  const fs::path setup = dir_ / "app" / "setup.exe";
  // A table that does not end the file, or damage in the signed program, is still refused.
  Bytes bytes = signLikeASigningTool(unsigned_, 0);
  bytes.push_back(0);
  writeAll(setup, bytes);
  InstallerImage image;
  EXPECT_EQ(readInstallerImage(setup, image), ImageStatus::ArchiveDamaged);
  bytes = signLikeASigningTool(unsigned_, 0);
  bytes[0x300] ^= 1;
  writeAll(setup, bytes);
  EXPECT_EQ(readInstallerImage(setup, image), ImageStatus::ProgramDamaged);
}


// A compressed installer: the record marks the payload and gives both
// lengths; the installer restores the archive once, into a temporary copy
// it checks before asking, and updates the file through that copy, which
// does not outlive it.
TEST_F(InstallerTest, ACompressedInstallerUpdatesTheFileAndLeavesNothingBehind) {
  for (uint32_t mode : {kRecordModePlain, kRecordModeScrambled}) {
    const fs::path setup = buildCompressedSetup(1, mode);
    InstallerImage image;
    ASSERT_EQ(readInstallerImage(setup, image), ImageStatus::Ok) << mode;
    EXPECT_TRUE(image.compressed);
    EXPECT_EQ(image.settings.payloadKind, kPayloadLzma);
    EXPECT_EQ(image.payloadOffset, stub_.size() + 20 + recordSizeFor(kNativeStubWidth));
    EXPECT_EQ(image.payloadSize, fs::file_size(dir_ / "update.lzma"));
    EXPECT_EQ(image.payloadOffset + image.payloadSize, fs::file_size(setup));
    EXPECT_EQ(image.archiveSize, fs::file_size(dir_ / "update.pvk"));
    EXPECT_EQ(image.settings.patchChecksum, test::checksumOf(readAll(dir_ / "update.pvk")));
  }
  writeAll(dir_ / "app" / "app.bin.patch", {9});  // a file of the user's under the first temporary name
  EXPECT_EQ(install(buildCompressedSetup(1)), 0);
  EXPECT_EQ(readAll(dir_ / "app" / "app.bin"), newFile_);
  EXPECT_EQ(readAll(dir_ / "app" / "app.bin.bak"), oldFile_);
  EXPECT_EQ(readAll(dir_ / "app" / "app.bin.patch"), Bytes{9});
  EXPECT_EQ(filesIn(dir_ / "app"),
            (std::vector<fs::path>{"app.bin", "app.bin.bak", "app.bin.patch", "setup.exe"}));
  EXPECT_TRUE(said_.mentions(u"Unpacking the patch"));
}

// Rewrites a field of a mode-160 record in the installer and gives the
// record a matching checksum, as a crafted installer would.
void rewriteRecordField(Bytes& installer, size_t stubSize, size_t offset, uint32_t value) {
  const size_t record = stubSize + kInstallerBlockHeaderSize;
  const size_t recordSize = recordSizeFor(kNativeStubWidth);
  put32(installer, record + offset, value);
  uint32_t stubChecksum;
  std::memcpy(&stubChecksum, installer.data() + record + 12, 4);
  put32(installer, record + kRecordChecksumOffset,
        recordChecksum(std::span<const uint8_t>(installer.data() + record, recordSize), stubChecksum));
}

TEST_F(InstallerTest, ADamagedCompressedPayloadIsRefusedBeforeAnythingIsWritten) {
  const fs::path setup = buildCompressedSetup(1, kRecordModePlain);
  const Bytes good = readAll(setup);
  const size_t S = stub_.size();
  const size_t payloadAt = S + 20 + recordSizeFor(kNativeStubWidth);
  const uint32_t stored = static_cast<uint32_t>(good.size() - payloadAt);
  const uint32_t archiveSize = static_cast<uint32_t>(fs::file_size(dir_ / "update.pvk"));
  const DamageCase cases[] = {
      {"flipped byte in the properties", [&](Bytes& b) { b[payloadAt] ^= 0x08; }, ImageStatus::ArchiveDamaged},
      {"flipped byte in the stream", [&](Bytes& b) { b[payloadAt + stored / 2] ^= 0x01; }, ImageStatus::ArchiveDamaged},
      {"flipped last byte", [](Bytes& b) { b.back() ^= 0x01; }, ImageStatus::ArchiveDamaged},
      {"cut short", [](Bytes& b) { b.resize(b.size() - 10); }, ImageStatus::ArchiveDamaged},
      {"a byte added", [](Bytes& b) { b.push_back(0); }, ImageStatus::ArchiveDamaged},
      {"record checksum not matching a changed length", [&](Bytes& b) { put32(b, S + 20 + 68, archiveSize + 1); },
       ImageStatus::RecordDamaged},
      {"archive length that lies (short)", [&](Bytes& b) { rewriteRecordField(b, S, 68, archiveSize - 1); },
       ImageStatus::ArchiveDamaged},
      {"archive length that lies (long)", [&](Bytes& b) { rewriteRecordField(b, S, 68, archiveSize + 4096); },
       ImageStatus::ArchiveDamaged},
      {"archive length that lies (huge)", [&](Bytes& b) { rewriteRecordField(b, S, 68, 0xFFFFFFF0u); },
       ImageStatus::ArchiveDamaged},
      {"stored length that lies", [&](Bytes& b) { rewriteRecordField(b, S, 64, stored - 1); },
       ImageStatus::ArchiveDamaged},
      {"stored length zero", [&](Bytes& b) { rewriteRecordField(b, S, 64, 0); }, ImageStatus::ArchiveDamaged},
      {"payload kind unknown", [&](Bytes& b) { rewriteRecordField(b, S, 60, 0x5A535444); }, ImageStatus::UnknownMode},
      {"plain payload claimed", [&](Bytes& b) { rewriteRecordField(b, S, 60, kPayloadArchive); },
       ImageStatus::ArchiveDamaged},
  };
  expectRefused(setup, good, cases, true);
}

// Between the check and the update the installer's file may change: the
// restored archive is checked again, and nothing is changed or left behind.
TEST_F(InstallerTest, AnInstallerDamagedAfterItsCheckChangesNothing) {
  const fs::path setup = buildCompressedSetup(1);
  InstallerImage image;
  ASSERT_EQ(readInstallerImage(setup, image), ImageStatus::Ok);
  Bytes bytes = readAll(setup);
  bytes[image.payloadOffset + image.payloadSize / 2] ^= 0x20;
  writeAll(setup, bytes);
  EXPECT_EQ(unpackFailure(setup, image), UnpackedArchive::Status::Damaged);

  InstallRequest request;
  request.installerFile = setup;
  request.currentFolder = dir_;
  request.say = [this](const std::u16string& text) { said_.lines.push_back(text); };
  EXPECT_EQ(runInstall(request, image), kResultDamagedInstaller);
  EXPECT_TRUE(said_.mentions(u"damaged"));
  EXPECT_EQ(readAll(dir_ / "app" / "app.bin"), oldFile_);
  EXPECT_EQ(filesIn(dir_ / "app"), (std::vector<fs::path>{"app.bin", "setup.exe"}));
}

// A compressed patch named as the patch travels as a transport payload,
// which the installer restores with the file it updates.
TEST_F(InstallerTest, ATransportInstallerUpdatesTheFileAndLeavesNothingBehind) {
  const fs::path setup = buildTransportSetup();
  InstallerImage image;
  ASSERT_EQ(readInstallerImage(setup, image), ImageStatus::Ok);
  EXPECT_TRUE(image.compressed);
  EXPECT_EQ(image.settings.payloadKind, kPayloadTransport);
  EXPECT_EQ(image.payloadSize, fs::file_size(dir_ / "update.pvkz"));
  EXPECT_EQ(image.archiveSize, fs::file_size(dir_ / "update.pvk"));
  EXPECT_EQ(image.settings.patchChecksum, test::checksumOf(readAll(dir_ / "update.pvk")));
  EXPECT_EQ(install(setup), 0);
  EXPECT_EQ(readAll(dir_ / "app" / "app.bin"), newFile_);
  EXPECT_EQ(readAll(dir_ / "app" / "app.bin.bak"), oldFile_);
  EXPECT_EQ(filesIn(dir_ / "app"), (std::vector<fs::path>{"app.bin", "app.bin.bak", "setup.exe"}));
}

// Damage anywhere in a transport payload, found when the installer reads
// itself or only when it restores the archive, changes nothing.
TEST_F(InstallerTest, ADamagedTransportPayloadChangesNothing) {
  const fs::path setup = buildTransportSetup(kRecordModePlain);
  const Bytes good = readAll(setup);
  const size_t payloadAt = stub_.size() + kInstallerBlockHeaderSize + recordSizeFor(kNativeStubWidth);
  for (const size_t at : {payloadAt + 1, payloadAt + 9, payloadAt + 60, payloadAt + (good.size() - payloadAt) / 2,
                          good.size() - 20, good.size() - 1}) {
    Bytes bytes = good;
    bytes[at] ^= 0x04;
    writeAll(setup, bytes);
    EXPECT_EQ(install(setup), kResultDamagedInstaller) << at;
    EXPECT_EQ(readAll(dir_ / "app" / "app.bin"), oldFile_) << at;
    EXPECT_EQ(filesIn(dir_ / "app"), (std::vector<fs::path>{"app.bin", "setup.exe"})) << at;
  }
}

// The file to update restores the archive: one that changed since it was
// checked gives no archive, and nothing is left behind.
TEST_F(InstallerTest, ATransportPayloadNeedsTheOldFile) {
  const fs::path setup = buildTransportSetup();
  InstallerImage image;
  ASSERT_EQ(readInstallerImage(setup, image, kNativeStubWidth, ArchiveCheck::HeadOnly), ImageStatus::Ok);
  Bytes changed = oldFile_;
  changed[100] ^= 1;
  writeAll(dir_ / "app" / "app.bin", changed);
  EXPECT_EQ(unpackFailure(setup, image), UnpackedArchive::Status::WrongSource);
  EXPECT_EQ(filesIn(dir_ / "app"), (std::vector<fs::path>{"app.bin", "setup.exe"}));
  EXPECT_EQ(install(setup), -5);
  EXPECT_EQ(readAll(dir_ / "app" / "app.bin"), changed);
}

}  // namespace
}  // namespace plenvok::installer
