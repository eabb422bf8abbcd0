#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "file_replace.h"
#include "file_replace_native.h"

namespace plenvok {
namespace {

int openRetrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do fd = ::open(path, flags | O_CLOEXEC, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

// Flushes the file's data to disk; with `mode`, also gives it that mode and
// the original's owner where allowed.
bool flushFile(const NativePath& path, const struct stat* like) {
  const int fd = openRetrying(path.c_str(), O_RDWR);
  if (fd < 0) return false;
  bool ok = true;
  if (like) {
    if (fchown(fd, like->st_uid, like->st_gid) != 0) {}  // only where allowed: keeping the mode matters more
    ok = fchmod(fd, like->st_mode & 07777) == 0;
  }
  ok = fsync(fd) == 0 && ok;
  return ::close(fd) == 0 && ok;
}

// Makes the new name itself durable.
void flushFolderOf(const NativePath& path) {
  NativePath folder = path.folder();
  if (folder.empty()) folder = ".";
  const int fd = openRetrying(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  fsync(fd);
  ::close(fd);
}

bool copyInto(const NativePath& from, const NativePath& to) {
  std::error_code error;
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
  return !error && flushFile(to, nullptr);
}

}  // namespace

namespace native_replace {
CreateResult createNew(const NativePath& path) {
  const int fd = openRetrying(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd >= 0) {
    ::close(fd);
    return Created;
  }
  return errno == EEXIST ? Exists : Failed;
}
}  // namespace native_replace

bool replaceFile(const NativePath& replacement, const NativePath& original,
                 const NativePath& backup) {
  struct stat originalState;
  const bool exists = stat(original.c_str(), &originalState) == 0;
  if (!flushFile(replacement, exists ? &originalState : nullptr)) return false;
  if (exists && !backup.empty() && !copyInto(original, backup)) return false;
  if (std::rename(replacement.c_str(), original.c_str()) != 0) return false;
  flushFolderOf(original);
  return true;
}

bool removeFile(const NativePath& path) { return ::unlink(path.c_str()) == 0; }

bool renameToNewName(const NativePath& from, const NativePath& to) {
  if (!flushFile(from, nullptr)) return false;
  // A hard link is made only where no file has the name: the atomic check.
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
  } else {
    // File systems without hard links: check, then rename.
    struct stat existing;
    if (errno == EEXIST || lstat(to.c_str(), &existing) == 0 || errno != ENOENT) return false;
    if (std::rename(from.c_str(), to.c_str()) != 0) return false;
  }
  flushFolderOf(to);
  return true;
}

}  // namespace plenvok
