#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "common/platform/binary_file.h"
#include "common/platform/file_identity.h"
#include "common/platform/file_mapping.h"
#include "common/platform/process_priority.h"
#include "common/text.h"
#include "testing/test_files.h"

namespace plenvok {
namespace {

namespace fs = std::filesystem;

class PlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("plenvok-platform-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(PlatformTest, BufferedWritesSeeksAndReads) {
  const fs::path path = dir_ / "data.bin";
  BinaryFile file(4096);
  ASSERT_TRUE(file.open(path, FileMode::CreateReadWrite));
  std::vector<uint8_t> data(100000);
  std::iota(data.begin(), data.end(), 0);
  // Small and large writes, then a rewrite of two placeholder words.
  ASSERT_TRUE(file.write(data.data(), 10));
  ASSERT_TRUE(file.write(data.data() + 10, data.size() - 10));
  EXPECT_EQ(file.tell(), 100000);
  EXPECT_EQ(file.size(), 100000);
  ASSERT_TRUE(file.seek(4));
  const uint8_t marks[2] = {0xAA, 0xBB};
  ASSERT_TRUE(file.write(marks, 2));
  data[4] = 0xAA;
  data[5] = 0xBB;
  // Reading back through the same buffer, in odd pieces.
  ASSERT_TRUE(file.seek(0));
  std::vector<uint8_t> back(data.size());
  size_t at = 0;
  for (size_t piece : {size_t(3), size_t(5000), size_t(70000)}) at += file.read(back.data() + at, piece);
  at += file.read(back.data() + at, back.size() - at);
  EXPECT_EQ(at, data.size());
  EXPECT_EQ(back, data);
  uint8_t extra;
  EXPECT_EQ(file.read(&extra, 1), 0u);
  // Seeking back inside the read-ahead window.
  ASSERT_TRUE(file.seek(99990));
  EXPECT_EQ(file.read(&extra, 1), 1u);
  EXPECT_EQ(extra, data[99990]);
  EXPECT_TRUE(file.close());
  EXPECT_EQ(fs::file_size(path), data.size());
}

TEST_F(PlatformTest, OpenFailures) {
  BinaryFile file;
  EXPECT_FALSE(file.open(dir_ / "missing.bin", FileMode::Read));
  EXPECT_FALSE(file.open(dir_, FileMode::Read));
  EXPECT_FALSE(file.open(dir_ / "no" / "such" / "dir.bin", FileMode::CreateReadWrite));
  FileMapping map;
  EXPECT_FALSE(map.open(dir_ / "missing.bin"));
}

TEST_F(PlatformTest, MappingSeesTheWholeFile) {
  const fs::path path = dir_ / "map.bin";
  { std::ofstream(path, std::ios::binary) << "hello mapping"; }
  FileMapping map;
  ASSERT_TRUE(map.open(path));
  ASSERT_EQ(map.size(), 13u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(map.data()), 13), "hello mapping");
  { std::ofstream(dir_ / "empty.bin", std::ios::binary); }
  ASSERT_TRUE(map.open(dir_ / "empty.bin"));
  EXPECT_EQ(map.size(), 0u);
}

#ifndef _WIN32
// Another program may shorten a file while it is mapped here (Windows does
// not let it): reading past the new end gives zeros instead of ending the
// process, and the mapping says that it was cut.
TEST_F(PlatformTest, AMappedFileCutShortReadsZerosAndSaysSo) {
  if (!test::mappingFaultsReachTheProgram()) GTEST_SKIP() << "under user-mode emulation";
  const fs::path path = dir_ / "map.bin";
  std::vector<uint8_t> bytes(1 << 20, 0x5A);
  { std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size()); }
  FileMapping map;
  ASSERT_TRUE(map.open(path));
  EXPECT_EQ(map.data()[bytes.size() - 1], 0x5A);
  EXPECT_FALSE(map.cut());
  fs::resize_file(path, 4096);
  const volatile uint8_t* data = map.data();
  EXPECT_EQ(data[100], 0x5A);
  EXPECT_FALSE(map.cut()) << "bytes the file still holds";
  EXPECT_EQ(data[bytes.size() - 1], 0);
  EXPECT_EQ(data[8192], 0);
  EXPECT_TRUE(map.cut());
  // Another mapping is not affected.
  FileMapping other;
  ASSERT_TRUE(other.open(path));
  EXPECT_FALSE(other.cut());
}
#endif

TEST_F(PlatformTest, SameFileThroughAnotherSpelling) {
  const fs::path path = dir_ / "file.bin";
  { std::ofstream(path, std::ios::binary) << "x"; }
  EXPECT_TRUE(sameFile(path, dir_ / "." / "file.bin"));
  EXPECT_TRUE(sameFile(path, dir_ / ".." / dir_.filename() / "file.bin"));
  { std::ofstream(dir_ / "other.bin", std::ios::binary) << "x"; }
  EXPECT_FALSE(sameFile(path, dir_ / "other.bin"));
  EXPECT_FALSE(sameFile(path, dir_ / "missing.bin"));
#ifndef _WIN32
  fs::create_symlink(path, dir_ / "link.bin");
  EXPECT_TRUE(sameFile(path, dir_ / "link.bin"));
#endif
}

// The installer looks for its file in the folder of its own path: the folder
// keeps its separator (and a drive's root), and joining adds one only where
// none is.
TEST(NativePathTest, FolderAndJoin) {
  struct Case {
    NativePath path, folder, joined;  // joined: folder / "x"
  };
#ifdef _WIN32
  const Case cases[] = {
      {L"C:\\a\\b.exe", L"C:\\a\\", L"C:\\a\\x"},
      {L"C:\\b.exe", L"C:\\", L"C:\\x"},
      {L"C:b.exe", L"C:", L"C:x"},
      {L"\\\\server\\share\\b.exe", L"\\\\server\\share\\", L"\\\\server\\share\\x"},
      {L"d/b.exe", L"d/", L"d/x"},
      {L"b.exe", L"", L"x"},
  };
  const NativePath name = L"x";
  EXPECT_EQ((NativePath(L"C:\\a") / name).native(), L"C:\\a\\x");
#else
  const Case cases[] = {
      {"/a/b", "/a/", "/a/x"},
      {"/b", "/", "/x"},
      {"d/b", "d/", "d/x"},
      {"b", "", "x"},
  };
  const NativePath name = "x";
  EXPECT_EQ((NativePath("/a") / name).native(), "/a/x");
#endif
  for (const Case& c : cases) {
    EXPECT_EQ(c.path.folder().native(), c.folder.native());
    EXPECT_EQ((c.path.folder() / name).native(), c.joined.native());
  }
  // Round trip through the standard library's path, for the programs that use it.
  const fs::path standard = NativePath(cases[0].path);
  EXPECT_EQ(NativePath(standard).native(), cases[0].path.native());
}

// The priority a job's code gives the whole process, as the system reports it.
#ifdef _WIN32
TEST(Priority, CodesSetTheProcessPriorityClass) {
  const struct {
    int code;
    DWORD expected;
  } cases[] = {{1, HIGH_PRIORITY_CLASS},   {2, ABOVE_NORMAL_PRIORITY_CLASS}, {4, BELOW_NORMAL_PRIORITY_CLASS},
               {3, NORMAL_PRIORITY_CLASS}, {7, NORMAL_PRIORITY_CLASS},       {-1, NORMAL_PRIORITY_CLASS},
               {0, REALTIME_PRIORITY_CLASS}};
  for (const auto& c : cases) {
    setProcessPriority(c.code);
    const DWORD got = GetPriorityClass(GetCurrentProcess());
    // Without the right to run in real time, Windows gives the highest class it allows.
    if (c.code == 0 && got == HIGH_PRIORITY_CLASS) continue;
    EXPECT_EQ(got, c.expected) << "code " << c.code;
  }
  SetPriorityClass(GetCurrentProcess(), NORMAL_PRIORITY_CLASS);
}
#else
// The nice value a fresh process has after setting the code (in a child, as
// a process may not raise its priority again once lowered).
int niceAfter(int code) {
  const pid_t child = fork();
  if (child == 0) {
    setProcessPriority(code);
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, 0);
    _exit(errno ? 100 : nice + 20);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) - 20 : 100;
}

TEST(Priority, CodesSetTheProcessPriority) {
  const int normal = niceAfter(3);
  for (int code : {7, -1, 65535}) EXPECT_EQ(niceAfter(code), normal) << "code " << code;
  EXPECT_GT(niceAfter(4), normal);
  // Raising the priority needs privileges; without them it stays normal.
  const int aboveNormal = niceAfter(2), high = niceAfter(1), realtime = niceAfter(0);
  EXPECT_LE(aboveNormal, normal);
  EXPECT_LE(high, aboveNormal);
  EXPECT_LE(realtime, high);
  if (aboveNormal < normal) EXPECT_TRUE(realtime < high && high < aboveNormal);
}
#endif

TEST(Text, FieldsAndNames) {
  char16_t field[4] = {u'a', u'b', u'c', u'd'};
  EXPECT_EQ(fieldLength(field, 4), 4u);  // unterminated
  std::u16string out;
  EXPECT_FALSE(readField(field, 4, out));
  EXPECT_FALSE(writeField(field, 4, u"abcd"));
  EXPECT_TRUE(readField(field, 4, out));
  EXPECT_EQ(out, u"abc");
  EXPECT_EQ(fileNameOf(u"C:\\a\\b.exe"), u"b.exe");
  EXPECT_EQ(fileNameOf(u"/x/y"), u"y");
  EXPECT_EQ(fileNameOf(u"D:name"), u"name");
  EXPECT_EQ(narrowForm(u"a\u00e9\u2122"), std::string("a\xe9?"));
}

}  // namespace
}  // namespace plenvok
