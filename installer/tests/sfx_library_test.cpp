// The libraries as the desktop program calls them: loaded by file name,
// entries found by their exported names. The installer builder takes its
// stub from the library's own resources; failed jobs of the builder and of
// the decoder leave an existing output as it was; the encoder writes its
// diagnostic line when an input cannot be opened.
#include <windows.h>
#include <io.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/installer_file.h"
#include "common/installer_image.h"
#include "common/text.h"
#include "decoder/plenvok_decode.h"
#include "encoder/plenvok_encode.h"
#include "library_exports.h"
#include "testing/encode_job.h"

namespace plenvok::installer {
namespace {

namespace fs = std::filesystem;
using MakeSfx = decltype(&PlenvokEncodeMakeSfx);  // bound from the DLL, typed by its public header

std::vector<uint8_t> readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeAll(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// What a call writes to the process's standard output.
template <typename Call>
std::string standardOutputOf(const fs::path& capture, Call call) {
  std::fflush(stdout);
  const int saved = _dup(1);
  FILE* file = _wfopen(capture.c_str(), L"wb");
  _dup2(_fileno(file), 1);
  call();
  std::fflush(stdout);
  _dup2(saved, 1);
  _close(saved);
  std::fclose(file);
  const auto bytes = readAll(capture);
  return std::string(bytes.begin(), bytes.end());
}

// An encoding job record as the Encode page fills it.
EncodeJobParams encodeJob(const fs::path& source, const fs::path& target, const fs::path& patch) {
  EncodeJobParams job = test::encodeJobFor(source, target, patch);
  job.stageMessages = 1;
  return job;
}

fs::path programFolder() {
  wchar_t buffer[MAX_PATH];
  GetModuleFileNameW(nullptr, buffer, MAX_PATH);
  return fs::path(buffer).parent_path();
}

class SfxLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / "plenvok-sfx-library";
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::ofstream(dir_ / "update.pvk", std::ios::binary) << std::string(100000, 'p');
    settings_ = initialInstallerSettings();
    settings_.windowAtStart = kStartSilent;
    writeField(settings_.installerPath, kPathUnits, fromPath(dir_ / "setup.exe"));
    writeField(settings_.patchPath, kPathUnits, fromPath(dir_ / "update.pvk"));
  }
  void TearDown() override { fs::remove_all(dir_); }

  static MakeSfx entryOf(HMODULE library) {
    return reinterpret_cast<MakeSfx>(GetProcAddress(library, exported::PlenvokEncodeMakeSfx));
  }

  fs::path dir_;
  InstallerSettings settings_{};
};

TEST_F(SfxLibraryTest, BuildsWithTheInstallerProgramOfItsOwnWidth) {
  HMODULE library = LoadLibraryW(L"PlenvokEncode_v2_55_x86.dll");
  ASSERT_TRUE(library);
  MakeSfx make = entryOf(library);
  ASSERT_TRUE(make);
  ASSERT_EQ(make(&settings_, 161), 0);

  const auto program = readAll(programFolder() / (sizeof(void*) == 8 ? "PlenvokInstaller_x64.exe"
                                                                       : "PlenvokInstaller_x86.exe"));
  const auto installer = readAll(dir_ / "setup.exe");
  ASSERT_GT(program.size(), 0u);
  ASSERT_GT(installer.size(), program.size());
  EXPECT_EQ(std::memcmp(installer.data(), program.data(), program.size()), 0);
  EXPECT_EQ(settings_.stubSize, program.size());

  // The installer program finds its own end and reads the settings back.
  InstallerImage image;
  EXPECT_EQ(readInstallerImage(dir_ / "setup.exe", image), ImageStatus::Ok);
  EXPECT_EQ(image.stubSize, program.size());
  EXPECT_EQ(image.archiveSize, 100000u);

  // Never over the library itself.
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(library, self, MAX_PATH);
  writeField(settings_.installerPath, kPathUnits, fromPath(fs::path(self)));
  const auto before = fs::file_size(self);
  EXPECT_EQ(make(&settings_, 161), 5);
  EXPECT_EQ(fs::file_size(self), before);
  FreeLibrary(library);
}

TEST_F(SfxLibraryTest, UnderAnotherFileNameTheStubIsNotFound) {
  const fs::path renamed = dir_ / "Renamed.dll";
  fs::copy_file(programFolder() / "PlenvokEncode_v2_55_x86.dll", renamed);
  HMODULE library = LoadLibraryW(renamed.c_str());
  ASSERT_TRUE(library);
  EXPECT_EQ(entryOf(library)(&settings_, 161), 1);
  EXPECT_FALSE(fs::exists(dir_ / "setup.exe"));
  FreeLibrary(library);
}

// A build that fails (here: the patch is gone) leaves an installer that was
// there byte for byte as it was, and nothing beside it.
TEST_F(SfxLibraryTest, AFailedBuildLeavesAnExistingInstallerAsItWas) {
  HMODULE library = LoadLibraryW(L"PlenvokEncode_v2_55_x86.dll");
  ASSERT_TRUE(library);
  ASSERT_EQ(entryOf(library)(&settings_, kRecordModeScrambled), kSfxOk);
  const auto working = readAll(dir_ / "setup.exe");
  fs::remove(dir_ / "update.pvk");
  EXPECT_NE(entryOf(library)(&settings_, kRecordModeScrambled), kSfxOk);
  EXPECT_EQ(readAll(dir_ / "setup.exe"), working);
  EXPECT_EQ(namesIn(dir_), std::vector<std::string>{"setup.exe"});
  FreeLibrary(library);
}

using EncodeMain = decltype(&PlenvokEncodeMain);
using DecodeMain = decltype(&PlenvokDecodeMain);

template <typename Entry>
Entry boundEntry(HMODULE library, const char* name) {
  return reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

// A damaged archive decoded onto an existing file, as the Decode page does
// after its overwrite question: the file stays byte for byte as it was.
TEST_F(SfxLibraryTest, ADamagedArchiveLeavesAnExistingTargetAsItWas) {
  HMODULE encoder = LoadLibraryW(L"PlenvokEncode_v2_55_x86.dll");
  HMODULE decoder = LoadLibraryW(L"PlenvokDecode_v2_55_x86.dll");
  ASSERT_TRUE(encoder && decoder);
  const auto encode = boundEntry<EncodeMain>(encoder, exported::PlenvokEncodeMain);
  const auto decode = boundEntry<DecodeMain>(decoder, exported::PlenvokDecodeMain);
  ASSERT_TRUE(encode && decode);
  std::vector<uint8_t> oldFile(300000), newFile;
  for (size_t i = 0; i < oldFile.size(); ++i) oldFile[i] = uint8_t(i * 7 + (i >> 11));
  newFile.assign(oldFile.begin(), oldFile.begin() + 100000);
  newFile.insert(newFile.end(), 5000, 'n');
  newFile.insert(newFile.end(), oldFile.begin() + 100000, oldFile.end());
  writeAll(dir_ / "old.bin", oldFile);
  writeAll(dir_ / "new.bin", newFile);
  EncodeJobParams encodeRecord = encodeJob(dir_ / "old.bin", dir_ / "new.bin", dir_ / "new.bin.Plenvok");
  ASSERT_EQ(encode(&encodeRecord), kEncodeOk);
  auto archive = readAll(dir_ / "new.bin.Plenvok");
  archive[archive.size() / 2] ^= 0x11;  // in the literal bytes: the rebuilt file's checksum fails
  writeAll(dir_ / "damaged.Plenvok", archive);

  // The page's suggested target after an encode: the new release itself.
  DecodeJobParams job{};
  job.recordTag = kDecodeRecordTag;
  job.priority = 0;
  writeField(job.sourcePath, kPathUnits, fromPath(dir_ / "old.bin"));
  writeField(job.targetPath, kPathUnits, fromPath(dir_ / "new.bin"));
  writeField(job.patchPath, kPathUnits, fromPath(dir_ / "damaged.Plenvok"));
  const auto before = namesIn(dir_);
  EXPECT_EQ(decode(&job), kDecodeFailed);
  EXPECT_EQ(readAll(dir_ / "new.bin"), newFile);
  EXPECT_EQ(namesIn(dir_), before);
  FreeLibrary(decoder);
  FreeLibrary(encoder);
}

// The Windows library, unlike the portable core, writes a diagnostic line
// to standard output when one of a job's files cannot be opened: the
// target, the patch and the source path, in that order.
TEST_F(SfxLibraryTest, TheEncoderWritesItsDiagnosticLineWhenAFileCannotBeOpened) {
  HMODULE encoder = LoadLibraryW(L"PlenvokEncode_v2_55_x86.dll");
  ASSERT_TRUE(encoder);
  const auto encode = boundEntry<EncodeMain>(encoder, exported::PlenvokEncodeMain);
  ASSERT_TRUE(encode);
  writeAll(dir_ / "new.bin", {1, 2, 3});
  const EncodeJobParams job = encodeJob(dir_ / "missing.bin", dir_ / "new.bin", dir_ / "out.Plenvok");
  int32_t result = 0;
  const std::string printed = standardOutputOf(dir_ / "stdout.txt", [&] { result = encode(&job); });
  EXPECT_EQ(result, kEncodeFailed);
  const std::string expected = "\n Could not open one of the input file\n 1. " + (dir_ / "new.bin").string() + "\n 2. " +
                               (dir_ / "out.Plenvok").string() + "\n 3. " + (dir_ / "missing.bin").string() + " \n";
  EXPECT_EQ(printed, expected);
  EXPECT_FALSE(fs::exists(dir_ / "out.Plenvok"));
  FreeLibrary(encoder);
}

}  // namespace
}  // namespace plenvok::installer
