// New files that take their name only when complete: written beside it
// through the one handle that created them, never through a link or a file
// put in their place, and replacing only a regular file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include "common/platform/binary_file.h"
#include "common/platform/file_replace.h"
#include "testing/test_files.h"

namespace plenvok {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::readAll;
using test::writeAll;

class NewFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("plenvok-new-file-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir_)) found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
  }
  // A new file beside `final` holding `bytes`.
  void write(NewFile& file, const fs::path& final, const Bytes& bytes) {
    ASSERT_TRUE(file.create(numberedNames(final, ".part")));
    ASSERT_TRUE(native_file::write(file.handle(), bytes.data(), bytes.size()));
  }

  fs::path dir_;
};

TEST_F(NewFileTest, IsWrittenBesideAndTakesItsNameOnlyWhenPlaced) {
  const fs::path final = dir_ / "out.bin";
  {
    NewFile file;
    write(file, final, {1, 2, 3});
    EXPECT_EQ(fs::path(file.path()), dir_ / "out.bin.part");
    EXPECT_FALSE(fs::exists(final));
    EXPECT_EQ(file.place(final, ExistingFile::Keep), PlaceResult::Placed);
    EXPECT_EQ(readAll(final), Bytes({1, 2, 3}));
  }
  EXPECT_EQ(names(), std::vector<std::string>{"out.bin"});
  {
    NewFile dropped;  // never placed: gone with its object
    write(dropped, final, {4});
  }
  EXPECT_EQ(names(), std::vector<std::string>{"out.bin"});
  EXPECT_EQ(readAll(final), Bytes({1, 2, 3}));
}

// Only a regular file is replaced, and only when asked; refused names keep
// what they have.
TEST_F(NewFileTest, ReplacesOnlyARegularFileAndOnlyWhenAsked) {
  writeAll(dir_ / "file.bin", {9});
  fs::create_directories(dir_ / "folder");
  struct Case {
    const char* name;
    ExistingFile existing;
    PlaceResult result;
  };
  std::vector<Case> cases = {{"file.bin", ExistingFile::Keep, PlaceResult::NameTaken},
                             {"folder", ExistingFile::Replace, PlaceResult::NotRegular}};
#ifndef _WIN32
  fs::create_symlink(dir_ / "file.bin", dir_ / "link.bin");
  ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  cases.push_back({"link.bin", ExistingFile::Replace, PlaceResult::NotRegular});
  cases.push_back({"fifo", ExistingFile::Replace, PlaceResult::NotRegular});
#endif
  const std::vector<std::string> before = names();
  for (const Case& c : cases) {
    NewFile file;
    write(file, dir_ / c.name, {1});
    EXPECT_EQ(file.place(dir_ / c.name, c.existing), c.result) << c.name;
    EXPECT_EQ(nameState(dir_ / c.name), std::string(c.name) == "file.bin" ? NameState::RegularFile : NameState::Other);
  }
  EXPECT_EQ(names(), before);
  EXPECT_EQ(readAll(dir_ / "file.bin"), Bytes{9});
  NewFile file;
  write(file, dir_ / "file.bin", {1});
  EXPECT_EQ(file.place(dir_ / "file.bin", ExistingFile::Replace), PlaceResult::Placed);
  EXPECT_EQ(readAll(dir_ / "file.bin"), Bytes{1});
}

// A backup is a second name for the original (or a copy of it): the new
// file takes the original's name in one step, the original staying whole.
TEST_F(NewFileTest, KeepsTheReplacedFileUnderTheFirstFreeBackupName) {
  writeAll(dir_ / "app.bin", {1, 1});
  writeAll(dir_ / "app.bin.bak", {7});
  const NameFor backups = numberedNames(dir_ / "app.bin", ".bak");
  NewFile file;
  write(file, dir_ / "app.bin", {2, 2});
  NativePath backup;
  EXPECT_EQ(file.place(dir_ / "app.bin", ExistingFile::Replace, &backups, &backup), PlaceResult::Placed);
  EXPECT_EQ(fs::path(backup), dir_ / "app.bin.bak1");
  EXPECT_EQ(readAll(dir_ / "app.bin"), Bytes({2, 2}));
  EXPECT_EQ(readAll(dir_ / "app.bin.bak1"), Bytes({1, 1}));
  EXPECT_EQ(readAll(dir_ / "app.bin.bak"), Bytes{7});
}

TEST_F(NewFileTest, ScratchFilesAndUnfinishedFilesLeaveNothingBehind) {
  const intptr_t scratch = createScratchFile(numberedNames(dir_ / "app.bin", ".patch"));
  ASSERT_NE(scratch, -1);
  const uint8_t bytes[] = {5, 6, 7};
  ASSERT_TRUE(native_file::write(scratch, bytes, 3));
  uint8_t back[3] = {};
  EXPECT_EQ(native_file::readAt(scratch, 0, back, 3), 3u);
  EXPECT_EQ(back[2], 7);
  native_file::close(scratch);
  EXPECT_TRUE(names().empty());

  // An interrupted program removes what has not taken its name, never what has.
  {
    NewFile placed, unfinished;
    write(placed, dir_ / "done.bin", {1});
    ASSERT_EQ(placed.place(dir_ / "done.bin", ExistingFile::Replace), PlaceResult::Placed);
    write(unfinished, dir_ / "half.bin", {2});
    removeUnfinishedFiles();
  }
  EXPECT_EQ(names(), std::vector<std::string>{"done.bin"});
}

#ifndef _WIN32
// Names taken by a link are skipped: a new file is never created through
// one, whatever it points at.
TEST_F(NewFileTest, IsNeverCreatedThroughALink) {
  writeAll(dir_ / "victim", {'v'});
  fs::create_symlink(dir_ / "victim", dir_ / "out.bin.part");
  fs::create_symlink(dir_ / "nowhere", dir_ / "out.bin.part1");
  NewFile file;
  write(file, dir_ / "out.bin", {1});
  EXPECT_EQ(fs::path(file.path()), dir_ / "out.bin.part2");
  EXPECT_EQ(readAll(dir_ / "victim"), Bytes{'v'});
  EXPECT_FALSE(fs::exists(dir_ / "nowhere"));
}

// Someone who can write the folder swaps the file beside for a link (or a
// hard link) to a file of their choosing before it takes its name. The
// attributes go to the new file through its own handle, never to what has
// its name; and what has its name is not renamed, since it is not the new
// file. The victim, the target and the swapped name stay as they are.
TEST_F(NewFileTest, AFileSwappedUnderItsNameIsNeitherChangedNorRenamed) {
  for (const bool hardLink : {false, true}) {
    SCOPED_TRACE(hardLink ? "hard link" : "symbolic link");
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    writeAll(dir_ / "victim", {'s', 'e', 'c', 'r', 'e', 't'});
    fs::permissions(dir_ / "victim", fs::perms::owner_read | fs::perms::owner_write);
    writeAll(dir_ / "target.bin", {'o', 'l', 'd'});
    fs::permissions(dir_ / "target.bin", fs::perms::all);
    NewFile file;
    write(file, dir_ / "target.bin", {'n', 'e', 'w'});
    const fs::path beside = fs::path(file.path());
    fs::rename(beside, dir_ / "moved-away");
    if (hardLink) fs::create_hard_link(dir_ / "victim", beside);
    else fs::create_symlink(dir_ / "victim", beside);

    EXPECT_EQ(file.place(dir_ / "target.bin", ExistingFile::Replace), PlaceResult::Failed);
    EXPECT_EQ(readAll(dir_ / "victim"), Bytes({'s', 'e', 'c', 'r', 'e', 't'}));
    EXPECT_EQ(fs::status(dir_ / "victim").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(readAll(dir_ / "target.bin"), Bytes({'o', 'l', 'd'}));
    file.discard();
    EXPECT_TRUE(fs::exists(fs::symlink_status(beside))) << "not ours: left alone";
  }
}

// The new file gets the mode of the file it replaces (and its owner where
// allowed) through its own handle; a file with no predecessor gets the mode
// of any new file. Until then nobody but its owner can read it.
TEST_F(NewFileTest, TakesTheModeOfTheFileItReplaces) {
  writeAll(dir_ / "private.bin", {1});
  fs::permissions(dir_ / "private.bin", fs::perms::owner_read | fs::perms::owner_write);
  writeAll(dir_ / "shared.bin", {1});
  fs::permissions(dir_ / "shared.bin", fs::perms::all);
  const mode_t mask = umask(022);
  umask(mask);
  for (const char* name : {"private.bin", "shared.bin", "fresh.bin"}) {
    const fs::perms before =
        fs::exists(dir_ / name) ? fs::status(dir_ / name).permissions() : fs::perms(0666 & ~mask);
    NewFile file;
    write(file, dir_ / name, {2});
    EXPECT_EQ(fs::status(fs::path(file.path())).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_EQ(file.place(dir_ / name, ExistingFile::Replace), PlaceResult::Placed) << name;
    EXPECT_EQ(fs::status(dir_ / name).permissions() & fs::perms::all, before & fs::perms::all) << name;
  }
}
#else
// While it is written, nobody else can open the file beside to read it,
// change it, rename it or delete it.
TEST_F(NewFileTest, NobodyElseCanOpenTheFileWhileItIsWritten) {
  NewFile file;
  write(file, dir_ / "out.bin", {1});
  for (DWORD access : {DWORD(GENERIC_READ), DWORD(GENERIC_WRITE), DWORD(DELETE)}) {
    HANDLE other = CreateFileW(file.path().c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(other, INVALID_HANDLE_VALUE) << access;
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION)) << access;
    if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
  }
  EXPECT_FALSE(MoveFileW(file.path().c_str(), (dir_ / "moved.bin").c_str()));
}

// A read-only file is replaced, and its successor is read-only too.
TEST_F(NewFileTest, AReadOnlyFileStaysReadOnly) {
  writeAll(dir_ / "app.bin", {1});
  SetFileAttributesW((dir_ / "app.bin").c_str(), FILE_ATTRIBUTE_READONLY);
  {
    NewFile file;
    write(file, dir_ / "app.bin", {2});
    EXPECT_EQ(file.place(dir_ / "app.bin", ExistingFile::Replace), PlaceResult::Placed);
  }
  EXPECT_EQ(readAll(dir_ / "app.bin"), Bytes{2});
  EXPECT_TRUE(GetFileAttributesW((dir_ / "app.bin").c_str()) & FILE_ATTRIBUTE_READONLY);
  SetFileAttributesW((dir_ / "app.bin").c_str(), FILE_ATTRIBUTE_NORMAL);
}
#endif

}  // namespace
}  // namespace plenvok
