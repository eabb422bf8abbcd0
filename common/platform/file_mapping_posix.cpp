#include <fcntl.h>

#include <algorithm>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file_mapping.h"

namespace plenvok {

bool FileMapping::open(const NativePath& path) {
  close();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  size_ = static_cast<uint64_t>(st.st_size);
  if (size_ > 0) {
    void* view = mmap(nullptr, size_, PROT_READ, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) {
      ::close(fd);
      size_ = 0;
      return false;
    }
    // Pages come in by large pages where the system can do that: a file
    // cached in 2 MiB pieces is entered into the view 2 MiB at a time, where
    // 4 KiB pages each cost a first touch that can outweigh their work
    // (under some virtual machines above all). Read-ahead of the whole file
    // (MADV_WILLNEED) is not asked for: it caches a file in 4 KiB pages.
    madvise(view, size_, MADV_HUGEPAGE);
    data_ = static_cast<const uint8_t*>(view);
  }
  file_ = fd;
  return true;
}

void FileMapping::mapIn(uint64_t offset, uint64_t length) const {
  const uint64_t page = uint64_t(sysconf(_SC_PAGESIZE));
  const uint64_t from = offset / page * page, to = std::min(offset + length, size_);
  if (!data_ || from >= to) return;
#ifdef MADV_POPULATE_READ
  // A system without the request refuses it: the pages then come in as
  // they are touched below.
  madvise(const_cast<uint8_t*>(data_) + from, to - from, MADV_POPULATE_READ);
#endif
  // The first read of a page can cost far more than the page's work (under
  // some virtual machines above all): done here, in one tight loop, it
  // does not stall the work that follows.
  uint8_t seen = 0;
  for (uint64_t at = from; at < to; at += page) seen ^= *reinterpret_cast<const volatile uint8_t*>(data_ + at);
  (void)seen;
}

void FileMapping::close() {
  if (data_) munmap(const_cast<uint8_t*>(data_), size_);
  if (file_ >= 0) ::close(static_cast<int>(file_));
  data_ = nullptr;
  size_ = 0;
  file_ = -1;
}

}  // namespace plenvok
