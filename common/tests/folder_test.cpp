// The folder layer: what a path names (links never followed), moves that
// never replace, trees removed without following links, files of no name,
// exclusive creation and the attributes a file carries.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/platform/binary_file.h"
#include "common/platform/folder.h"
#include "testing/test_files.h"

namespace plenvok {
namespace {

namespace fs = std::filesystem;

class FolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("plenvok-folder-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir);
    fs::create_directories(dir / "sub");
    test::writeAll(dir / "a.bin", test::Bytes(10, 1));
    test::writeAll(dir / "sub" / "b.bin", test::Bytes(20, 2));
  }
  void TearDown() override { fs::remove_all(dir); }
  NativePath at(const char* name) const { return NativePath(dir / name); }
  fs::path dir;
};

TEST_F(FolderTest, DescribesAndListsWithoutFollowingLinks) {
  EXPECT_EQ(entryInfo(at("a.bin")).type, EntryType::File);
  EXPECT_EQ(entryInfo(at("a.bin")).size, 10u);
  EXPECT_EQ(entryInfo(at("sub")).type, EntryType::Folder);
  EXPECT_EQ(entryInfo(at("none")).type, EntryType::Missing);
  // A path that passes through a file reports Missing instead of an error.
  EXPECT_EQ(entryInfo(NativePath(dir / "a.bin" / "x")).type, EntryType::Missing);
  std::vector<FolderEntry> entries;
  ASSERT_TRUE(listFolder(at("sub"), entries));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].info.size, 20u);
#ifndef _WIN32
  fs::create_directory_symlink(dir / "sub", dir / "link");
  // A link to a folder reports Link, not Folder, since entryInfo does not follow it.
  EXPECT_EQ(entryInfo(at("link")).type, EntryType::Link);
#endif
}

TEST_F(FolderTest, MovesNeverReplace) {
  // moveToNewName refuses a name already in use and leaves that file's bytes alone.
  EXPECT_FALSE(moveToNewName(at("a.bin"), NativePath(dir / "sub" / "b.bin")));
  EXPECT_EQ(test::readAll(dir / "sub" / "b.bin"), test::Bytes(20, 2));
  EXPECT_TRUE(moveToNewName(at("a.bin"), at("c.bin")));
  EXPECT_EQ(entryInfo(at("a.bin")).type, EntryType::Missing);
  EXPECT_TRUE(moveToNewName(at("sub"), at("sub2")));
  // moveReplacing overwrites b.bin, so its bytes become c.bin's ten 1s.
  EXPECT_TRUE(moveReplacing(at("c.bin"), NativePath(dir / "sub2" / "b.bin")));
  EXPECT_EQ(test::readAll(dir / "sub2" / "b.bin"), test::Bytes(10, 1));
  // createFolder fails on a name that already exists.
  EXPECT_FALSE(createFolder(at("sub2")));
  EXPECT_TRUE(flushFolder(at("sub2")));
}

TEST_F(FolderTest, RemovesTreesButNotWhatLinksPointAt) {
  // A sibling of dir, reachable from inside it only through the link made below.
  const fs::path outside = dir.string() + "-outside";
  fs::create_directories(outside);
  test::writeAll(outside / "keep.bin", test::Bytes(3, 3));
#ifndef _WIN32
  fs::create_directory_symlink(outside, dir / "sub" / "out");
  // sub loses its write permission, yet removeTree must still empty it and remove it.
  fs::permissions(dir / "sub", fs::perms::owner_read | fs::perms::owner_exec);
#endif
  EXPECT_TRUE(removeTree(NativePath(dir)));
  EXPECT_FALSE(fs::exists(dir));
  // The link is removed, but the file it leads to survives.
  EXPECT_EQ(test::readAll(outside / "keep.bin"), test::Bytes(3, 3));
  fs::remove_all(outside);
}

TEST_F(FolderTest, ScratchAndExclusiveFiles) {
  {
    BinaryFile scratch;
    // The scratch file is opened under one of the numbered names, and the listing below shows it
    // leaves no entry once closed.
    ASSERT_TRUE(scratch.openScratch(numberedNames(at("scratch"), "")));
    ASSERT_TRUE(scratch.write("hello", 5));
    ASSERT_TRUE(scratch.seek(0));
    char back[5];
    EXPECT_EQ(scratch.read(back, 5), 5u);
    EXPECT_EQ(std::string(back, 5), "hello");
  }
  std::vector<FolderEntry> entries;
  ASSERT_TRUE(listFolder(NativePath(dir), entries));
  EXPECT_EQ(entries.size(), 2u);  // a.bin and sub: the scratch file is gone

  BinaryFile file;
  // CreateNew refuses an existing file and leaves its bytes intact.
  EXPECT_FALSE(file.open(at("a.bin"), FileMode::CreateNew));
  EXPECT_EQ(test::readAll(dir / "a.bin"), test::Bytes(10, 1));
  ASSERT_TRUE(file.open(at("new.bin"), FileMode::CreateNew));
  EXPECT_TRUE(file.write("x", 1) && file.flushToDisk());
}

TEST_F(FolderTest, AttributesCarryOver) {
  const NativePath file = at("a.bin");
  // Only attribute bits the platform supports are changed; the raw attributes keep everything
  // else.
  const uint8_t mask = file_attribute::supported();
  const uint32_t readOnly = withPortableAttributes(entryInfo(file).attributes, file_attribute::kReadOnly, mask);
  ASSERT_TRUE(setAttributes(file, readOnly));
  // portableAttributes narrows the raw attributes down to the portable bits.
  EXPECT_EQ(portableAttributes(entryInfo(file).attributes), file_attribute::kReadOnly);
  // Moving keeps them; a read-only file can be moved and removed.
  ASSERT_TRUE(moveToNewName(file, at("b.bin")));
  EXPECT_EQ(portableAttributes(entryInfo(at("b.bin")).attributes) & file_attribute::kReadOnly,
            file_attribute::kReadOnly);
  // A read-only file can still be deleted.
  EXPECT_TRUE(deleteEntry(at("b.bin")));
}

}  // namespace
}  // namespace plenvok
