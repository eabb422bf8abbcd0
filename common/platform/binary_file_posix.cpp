/*
 * Implements the native_file layer on POSIX descriptors stored in intptr_t. Calls the kernel may
 * interrupt are retried on EINTR. The read and write loops continue until the whole count is done,
 * ending early only at end of file or on error. reserve and startWriteback do real work only on
 * Linux; elsewhere they do nothing.
 */
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "binary_file.h"

namespace plenvok::native_file {

intptr_t open(const NativePath& path, FileMode mode) {
  // Only CreateReadWrite can write. Read and ReadHeld both open read-only here, and nothing in
  // this function restricts other openers. O_CLOEXEC keeps the descriptor out of child processes.
  const int flags = mode == FileMode::CreateReadWrite ? (O_RDWR | O_CREAT | O_TRUNC) : O_RDONLY;
  int fd;
  do fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat st;
  // A directory can be opened read-only like a file, so it is refused after fstat.
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void close(intptr_t handle) { ::close(static_cast<int>(handle)); }

bool flushToDisk(intptr_t handle) {
  int result;
  do result = fsync(static_cast<int>(handle));
  while (result != 0 && errno == EINTR);
  return result == 0;
}

size_t read(intptr_t handle, void* destination, size_t n) {
  size_t done = 0;
  while (done < n) {
    const ssize_t got = ::read(static_cast<int>(handle), static_cast<char*>(destination) + done, n - done);
    if (got < 0 && errno == EINTR) continue;
    // A result of 0 is end of file. An error stops the loop with the count done so far, so callers
    // see failure as a short count.
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

bool write(intptr_t handle, const void* source, size_t n) {
  size_t done = 0;
  while (done < n) {
    const ssize_t put = ::write(static_cast<int>(handle), static_cast<const char*>(source) + done, n - done);
    if (put < 0 && errno == EINTR) continue;
    // A write that puts 0 bytes counts as failure, so the loop cannot spin.
    if (put <= 0) return false;
    done += static_cast<size_t>(put);
  }
  return true;
}

size_t readAt(intptr_t handle, int64_t position, void* destination, size_t n) {
  size_t done = 0;
  while (done < n) {
    // pread takes the offset on each call, and each retry resumes at position plus done.
    const ssize_t got = ::pread(static_cast<int>(handle), static_cast<char*>(destination) + done, n - done,
                                static_cast<off_t>(position + int64_t(done)));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

bool writeAt(intptr_t handle, int64_t position, const void* source, size_t n) {
  size_t done = 0;
  while (done < n) {
    const ssize_t put = ::pwrite(static_cast<int>(handle), static_cast<const char*>(source) + done, n - done,
                                 static_cast<off_t>(position + int64_t(done)));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<size_t>(put);
  }
  return true;
}

bool seek(intptr_t handle, int64_t position) {
  // lseek returns the resulting offset, so anything other than the requested position is a
  // failure.
  return lseek(static_cast<int>(handle), static_cast<off_t>(position), SEEK_SET) == static_cast<off_t>(position);
}

int64_t size(intptr_t handle) {
  struct stat st;
  return fstat(static_cast<int>(handle), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

bool truncate(intptr_t handle, int64_t size) {
  int result;
  do result = ::ftruncate(static_cast<int>(handle), static_cast<off_t>(size));
  while (result != 0 && errno == EINTR);
  return result == 0;
}

bool reserve(intptr_t handle, int64_t size) {
#ifdef __linux__
  // FALLOC_FL_KEEP_SIZE allocates space without changing the file's size. A size of 0 returns
  // false without a call.
  return size > 0 && ::fallocate(static_cast<int>(handle), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0;
#else
  (void)handle;
  (void)size;
  return false;
#endif
}

void startWriteback(intptr_t handle, int64_t position, size_t n) {
#ifdef __linux__
  // The result is ignored, since this is only a hint.
  sync_file_range(static_cast<int>(handle), static_cast<off_t>(position), static_cast<off_t>(n),
                  SYNC_FILE_RANGE_WRITE);
#else
  (void)handle;
  (void)position;
  (void)n;
#endif
}

const uint8_t* mapForReading(intptr_t handle, uint64_t size) {
  // A size that does not fit size_t cannot be mapped in this build, and mmap rejects a length of
  // 0.
  if (size == 0 || size > uint64_t(SIZE_MAX)) return nullptr;
  // MAP_SHARED makes later writes through the descriptor visible in the view.
  void* view = mmap(nullptr, size_t(size), PROT_READ, MAP_SHARED, static_cast<int>(handle), 0);
  return view == MAP_FAILED ? nullptr : static_cast<const uint8_t*>(view);
}

void unmap(const uint8_t* view, uint64_t size) {
  if (view) munmap(const_cast<uint8_t*>(view), size_t(size));
}

}  // namespace plenvok::native_file
