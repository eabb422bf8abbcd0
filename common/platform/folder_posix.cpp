/*
 * Implements the folder operations with POSIX calls that never follow a final link: lstat and
 * fstatat with AT_SYMLINK_NOFOLLOW feed infoOf, while failure() reads errno. removeTree recurses
 * through entryInfo and listFolder, emptying each folder before removing it. moveToNewName falls
 * back to link and unlink where renameat2 cannot refuse to replace. FileLock's lock is an flock
 * held on its open descriptor.
 */
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "binary_file.h"
#include "folder.h"

namespace plenvok {
namespace {

EntryInfo infoOf(const struct stat& st) {
  EntryInfo info;
  if (S_ISREG(st.st_mode)) info.type = EntryType::File, info.size = uint64_t(st.st_size);
  else if (S_ISDIR(st.st_mode)) info.type = EntryType::Folder;
  else if (S_ISLNK(st.st_mode)) info.type = EntryType::Link;
  else info.type = EntryType::Other;
  // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
  // file-type bits.
  info.attributes = uint32_t(st.st_mode & 07777);
  return info;
}

EntryInfo failure() {
  EntryInfo info;
  // ENOTDIR counts as missing: a path through a plain file, such as a.txt/b, names nothing.
  info.type = errno == ENOENT || errno == ENOTDIR ? EntryType::Missing : EntryType::Unreadable;
  return info;
}

struct CloseFolder {
  void operator()(DIR* d) const { closedir(d); }
};

}  // namespace

EntryInfo entryInfo(const NativePath& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return failure();
  return infoOf(st);
}

bool listFolder(const NativePath& folder, std::vector<FolderEntry>& entries) {
  entries.clear();
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  // On success the DIR owns fd and closedir closes it, so only the failure branch closes fd
  // itself.
  std::unique_ptr<DIR, CloseFolder> dir(fdopendir(fd));
  if (!dir) {
    ::close(fd);
    return false;
  }
  // readdir returns null both at the end and on error, and only errno tells them apart, so errno
  // is cleared before each call.
  errno = 0;
  while (const dirent* e = readdir(dir.get())) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    FolderEntry entry{name, {}};
    if (fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) entry.info = infoOf(st);
    else entry.info = failure();
    entries.push_back(std::move(entry));
    errno = 0;
  }
  return errno == 0;
}

bool createFolder(const NativePath& path) { return mkdir(path.c_str(), 0755) == 0; }

bool removeEmptyFolder(const NativePath& path) { return rmdir(path.c_str()) == 0; }

bool deleteEntry(const NativePath& path) { return unlink(path.c_str()) == 0; }

bool removeTree(const NativePath& path) {
  const EntryInfo info = entryInfo(path);
  if (info.type == EntryType::Missing) return true;
  if (info.type != EntryType::Folder) return deleteEntry(path);
  std::vector<FolderEntry> entries;
  // A folder without write or search rights cannot be emptied: give them.
  chmod(path.c_str(), (info.attributes & 07777) | S_IRWXU);
  bool ok = listFolder(path, entries);
  // Each entry is tried even after an earlier one failed.
  for (const FolderEntry& entry : entries) ok = removeTree(path / NativePath(entry.name)) && ok;
  return removeEmptyFolder(path) && ok;
}

bool moveToNewName(const NativePath& from, const NativePath& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // Only these errors mean the flag is unsupported; any other, EEXIST among them, is final.
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system that cannot refuse to replace: a hard link is only made
  // where nothing has the name; a folder is checked first.
  if (entryInfo(from).type != EntryType::Folder) {
    // If the unlink fails, the file keeps both names and false is returned.
    if (link(from.c_str(), to.c_str()) != 0) return false;
    return unlink(from.c_str()) == 0;
  }
  if (entryInfo(to).type != EntryType::Missing) return false;
  return rename(from.c_str(), to.c_str()) == 0;
}

bool moveReplacing(const NativePath& from, const NativePath& to) { return rename(from.c_str(), to.c_str()) == 0; }

bool flushFolder(const NativePath& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = native_file::flushToDisk(fd);
  ::close(fd);
  return ok;
}

bool canMove(const NativePath&) { return true; }

bool freeSpace(const NativePath& folder, uint64_t& bytes) {
  struct statvfs st;
  if (statvfs(folder.c_str(), &st) != 0) return false;
  // Blocks available to unprivileged users times the fragment size, e.g. 1000 × 4096 = 4,096,000
  // bytes.
  bytes = uint64_t(st.f_bavail) * uint64_t(st.f_frsize);
  return true;
}

uint8_t file_attribute::supported() { return kReadOnly | kExecutable; }

uint8_t portableAttributes(uint32_t mode) {
  uint8_t bits = 0;
  if (!(mode & S_IWUSR)) bits |= file_attribute::kReadOnly;
  if (mode & S_IXUSR) bits |= file_attribute::kExecutable;
  return bits;
}

uint32_t withPortableAttributes(uint32_t mode, uint8_t bits, uint8_t mask) {
  if (mask & file_attribute::kReadOnly) {
    // Read-only clears write for all three classes; clearing it gives back only the owner's.
    if (bits & file_attribute::kReadOnly) mode &= ~uint32_t(S_IWUSR | S_IWGRP | S_IWOTH);
    else mode |= S_IWUSR;
  }
  // Each read bit shifted right by two is the execute bit of the same class: 0644 gives 0444 >> 2
  // = 0111, so 0755.
  if (mask & file_attribute::kExecutable) {
    // Executable by whoever may read it.
    if (bits & file_attribute::kExecutable) mode |= (mode & (S_IRUSR | S_IRGRP | S_IROTH)) >> 2;
    else mode &= ~uint32_t(S_IXUSR | S_IXGRP | S_IXOTH);
  }
  return mode;
}

bool setAttributes(const NativePath& path, uint32_t mode) { return chmod(path.c_str(), mode & 07777) == 0; }

bool FileLock::take(const NativePath& path) {
  release();
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  // LOCK_NB makes a lock held by another process fail at once instead of waiting.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  handle_ = fd;
  return true;
}

void FileLock::release() {
  if (handle_ == -1) return;
  ::close(static_cast<int>(handle_));  // closing unlocks
  handle_ = -1;
}

NativePath longAbsolutePath(const NativePath& path) {
  // An absolute path is returned as is; a relative one is joined to the working directory, with .
  // and .. left unresolved.
  if (!path.empty() && path.c_str()[0] == '/') return path;
  std::unique_ptr<char, decltype(&std::free)> cwd(getcwd(nullptr, 0), &std::free);
  if (!cwd) return path;
  return NativePath(std::string(cwd.get())) / path;
}

}  // namespace plenvok
