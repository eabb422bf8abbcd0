#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "binary_file.h"
#include "file_replace.h"
#include "folder.h"

namespace plenvok {

namespace file_replace_detail {
extern PlaceHook placeHook;
}

namespace {

int openRetrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do fd = ::open(path, flags | O_CLOEXEC, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

bool sameNode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether `path` names (without following a link) the node `node`.
bool pathIsNode(const NativePath& path, const struct stat& node) {
  struct stat now;
  return lstat(path.c_str(), &now) == 0 && sameNode(now, node);
}

// The files removeUnfinishedFiles() removes, in memory that a signal handler
// may read: a slot is 0 free, 1 being filled, 2 in use.
struct Unfinished {
  std::atomic<int> state{0};
  char path[4096];
};
Unfinished unfinished[16];

int remember(const NativePath& path) {
  const size_t n = path.native().size();
  if (n >= sizeof unfinished[0].path) return -1;
  for (int i = 0; i < int(std::size(unfinished)); ++i) {
    int expected = 0;
    if (!unfinished[i].state.compare_exchange_strong(expected, 1)) continue;
    std::memcpy(unfinished[i].path, path.c_str(), n + 1);
    unfinished[i].state.store(2);
    return i;
  }
  return -1;  // not known to the handler: only an interruption would leave it
}

void forget(int slot) {
  if (slot >= 0) unfinished[slot].state.store(0);
}

// The mode bits a new file gets from this process.
mode_t creationMask() {
  static const mode_t mask = [] {
    // Read where the system tells it; setting it to read it back would race
    // with other threads creating files.
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
      char line[128];
      unsigned value = 0;
      bool found = false;
      while (!found && std::fgets(line, sizeof line, status)) found = std::sscanf(line, "Umask: %o", &value) == 1;
      std::fclose(status);
      if (found) return mode_t(value);
    }
    const mode_t m = umask(022);
    umask(m);
    return m;
  }();
  return mask;
}

// Makes a name in the folder durable.
void flushFolderOf(const NativePath& path) {
  const NativePath folder = path.folder();
  flushFolder(folder.empty() ? NativePath(".") : folder);
}

// Creates a file under the first free name; its descriptor, or -1.
int createExclusive(const NameFor& names, NativePath& created) {
  for (unsigned n = 0; n < kMaxNameTries; ++n) {
    NativePath candidate = names(n);
    if (candidate.empty()) return -1;
    const int fd = openRetrying(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      created = std::move(candidate);
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

bool copyAll(int from, int to) {
  char buffer[1 << 16];
  for (;;) {
    ssize_t got;
    do got = ::read(from, buffer, sizeof buffer);
    while (got < 0 && errno == EINTR);
    if (got == 0) return true;
    if (got < 0) return false;
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(to, buffer + done, size_t(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return false;
      done += put;
    }
  }
}

// A copy of `original` (the node `node`) under the first free backup name,
// with its mode and owner: a second name for the same file where the file
// system has hard links, else a copy. Empty when none could be made.
NativePath makeBackup(const NativePath& original, const struct stat& node, const NameFor& names,
                      struct stat& backupNode) {
  for (unsigned n = 0; n < kMaxNameTries; ++n) {
    const NativePath candidate = names(n);
    if (candidate.empty()) return {};
    if (::link(original.c_str(), candidate.c_str()) == 0) {
      // The original's name may have changed hands since it was looked at.
      if (pathIsNode(candidate, node)) {
        backupNode = node;
        return candidate;
      }
      ::unlink(candidate.c_str());
      return {};
    }
    if (errno == EEXIST) continue;
    if (errno != EPERM && errno != EXDEV && errno != EMLINK && errno != ENOTSUP && errno != ENOSYS) return {};
    break;  // no hard links here: copy
  }
  const int in = openRetrying(original.c_str(), O_RDONLY | O_NOFOLLOW);
  if (in < 0) return {};
  struct stat opened;
  NativePath made;
  const int out = fstat(in, &opened) == 0 && sameNode(opened, node) ? createExclusive(names, made) : -1;
  bool ok = out >= 0 && copyAll(in, out);
  if (ok) {
    if (fchown(out, node.st_uid, node.st_gid) != 0) {}  // only where allowed
    ok = fchmod(out, node.st_mode & 07777) == 0 && native_file::flushToDisk(out) && fstat(out, &backupNode) == 0;
  }
  ::close(in);
  if (out >= 0) {
    if (!ok && pathIsNode(made, backupNode)) ::unlink(made.c_str());
    ::close(out);
  }
  return ok ? made : NativePath();
}

int renameWithoutReplacing(const char* from, const char* to) {
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // File systems without the request: a hard link is only made where no
  // file has the name.
  if (::link(from, to) != 0) return -1;
  ::unlink(from);
  return 0;
}

}  // namespace

NameState nameState(const NativePath& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return NameState::Free;
  return S_ISREG(st.st_mode) ? NameState::RegularFile : NameState::Other;
}

bool NewFile::create(const NameFor& names) {
  discard();
  placed_ = false;
  const int fd = createExclusive(names, path_);
  if (fd < 0) return false;
  handle_ = fd;
  slot_ = remember(path_);
  return true;
}

PlaceResult NewFile::place(const NativePath& finalPath, ExistingFile existing, const NameFor* backupNames,
                           NativePath* backupMade) {
  if (backupMade) *backupMade = NativePath();
  if (handle_ == -1 || placed_) return PlaceResult::Failed;
  const int fd = static_cast<int>(handle_);
  struct stat mine, original;
  if (fstat(fd, &mine) != 0) return PlaceResult::Failed;
  const bool exists = lstat(finalPath.c_str(), &original) == 0;
  if (exists && !S_ISREG(original.st_mode)) return PlaceResult::NotRegular;
  if (exists && existing == ExistingFile::Keep) return PlaceResult::NameTaken;

  // The attributes, on this very file: never on whatever has its name.
  if (exists) {
    if (fchown(fd, original.st_uid, original.st_gid) != 0) {}  // only where allowed: the mode matters more
    if (fchmod(fd, original.st_mode & 07777) != 0) return PlaceResult::Failed;
  } else if (fchmod(fd, 0666 & ~creationMask()) != 0) {
    return PlaceResult::Failed;
  }
  if (!native_file::flushToDisk(fd)) return PlaceResult::Failed;

  NativePath backup;
  struct stat backupNode {};
  if (exists && backupNames) {
    backup = makeBackup(finalPath, original, *backupNames, backupNode);
    if (backup.empty()) return PlaceResult::BackupFailed;
  }
  // A failure leaves the original under its name: the backup goes again,
  // unless the original is no longer there to be found.
  auto failed = [&](PlaceResult result) {
    if (backup.empty()) return result;
    if (pathIsNode(finalPath, original)) {
      if (pathIsNode(backup, backupNode)) ::unlink(backup.c_str());
    } else if (backupMade) {
      *backupMade = backup;
    }
    return result;
  };

  if (file_replace_detail::placeHook && !file_replace_detail::placeHook(path_, finalPath))
    return failed(PlaceResult::Failed);
  // What is renamed must be this file, not one put under its name since.
  if (!pathIsNode(path_, mine)) return failed(PlaceResult::Failed);
  const int renamed = existing == ExistingFile::Keep ? renameWithoutReplacing(path_.c_str(), finalPath.c_str())
                                                     : std::rename(path_.c_str(), finalPath.c_str());
  if (renamed != 0) return failed(errno == EEXIST ? PlaceResult::NameTaken : PlaceResult::Failed);
  placed_ = true;
  forget(slot_);
  slot_ = -1;
  path_ = finalPath;
  flushFolderOf(finalPath);
  if (backupMade) *backupMade = backup;
  discard();  // closes the handle: the file is others' to open now
  return PlaceResult::Placed;
}

void NewFile::discard() {
  if (handle_ == -1) return;
  struct stat mine;
  if (!placed_ && fstat(static_cast<int>(handle_), &mine) == 0 && pathIsNode(path_, mine)) ::unlink(path_.c_str());
  forget(slot_);
  slot_ = -1;
  ::close(static_cast<int>(handle_));
  handle_ = -1;
}

intptr_t createNewFile(const NativePath& path) {
  NativePath created;
  return createExclusive(onlyName(path), created);
}

intptr_t createScratchFile(const NameFor& names) {
  NativePath path;
  const int fd = createExclusive(names, path);
  if (fd < 0) return -1;
  struct stat mine;
  if (fstat(fd, &mine) != 0 || !pathIsNode(path, mine) || ::unlink(path.c_str()) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void removeUnfinishedFiles() {
  for (Unfinished& file : unfinished)
    if (file.state.load() == 2) ::unlink(file.path);
}

}  // namespace plenvok
