// The encoder library's installer builder as the desktop program calls it:
// loaded by file name, entry found by its exported name, stub taken from the
// library's own resources.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "common/installer_file.h"
#include "common/text.h"
#include "encoder/plenvok_encode.h"
#include "library_exports.h"
#include "common/installer_image.h"

namespace plenvok::installer {
namespace {

namespace fs = std::filesystem;
using MakeSfx = decltype(&PlenvokEncodeMakeSfx);  // bound from the DLL, typed by its public header

std::vector<uint8_t> readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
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

}  // namespace
}  // namespace plenvok::installer
