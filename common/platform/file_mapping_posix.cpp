#include <fcntl.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file_mapping.h"

namespace plenvok {
namespace {

// A file that another program shortens while it is mapped here makes every
// read of a page past its new end raise SIGBUS, which would end the
// process. The handler below puts zero pages in place of such pages of the
// views it knows and marks the view as cut; faults anywhere else go on to
// whatever handled them before.
struct GuardedView {
  std::atomic<int> state{0};  // 0 free, 1 being filled, 2 in use
  std::atomic<uintptr_t> start{0}, end{0};
  std::atomic<bool> cut{false};
};
GuardedView guardedViews[16];
struct sigaction previousBusError;
uintptr_t pageSize = 4096;

void onBusError(int signal, siginfo_t* info, void* context) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
  for (GuardedView& view : guardedViews) {
    if (view.state.load() != 2 || at < view.start.load() || at >= view.end.load()) continue;
    const uintptr_t from = at & ~(pageSize - 1);
    if (mmap(reinterpret_cast<void*>(from), view.end.load() - from, PROT_READ,
             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
      view.cut.store(true);
      return;  // the read runs again, on zeros
    }
  }
  // Not a view of ours: as if this handler had never been there (the
  // faulting read runs again and meets the previous handling).
  sigaction(SIGBUS, &previousBusError, nullptr);
  (void)signal;
  (void)context;
}

int guard(const void* data, uint64_t size) {
  static const bool installed = [] {
    pageSize = uintptr_t(sysconf(_SC_PAGESIZE));
    struct sigaction action {};
    action.sa_sigaction = onBusError;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    return sigaction(SIGBUS, &action, &previousBusError) == 0;
  }();
  if (!installed) return -1;
  const uintptr_t start = reinterpret_cast<uintptr_t>(data);
  const uintptr_t end = start + (uintptr_t(size) + pageSize - 1) / pageSize * pageSize;
  for (int i = 0; i < int(std::size(guardedViews)); ++i) {
    int expected = 0;
    if (!guardedViews[i].state.compare_exchange_strong(expected, 1)) continue;
    guardedViews[i].start.store(start);
    guardedViews[i].end.store(end);
    guardedViews[i].cut.store(false);
    guardedViews[i].state.store(2);
    return i;
  }
  return -1;
}

}  // namespace

bool FileMapping::open(const NativePath& path) {
  close();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  if (!map(fd)) {
    ::close(fd);
    return false;
  }
  file_ = fd;
  return true;
}

bool FileMapping::map(intptr_t file) {
  close();
  const int fd = static_cast<int>(file);
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  size_ = static_cast<uint64_t>(st.st_size);
  if (size_ > 0) {
    void* view = mmap(nullptr, size_, PROT_READ, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) {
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
    guard_ = guard(data_, size_);
  }
  return true;
}

bool FileMapping::cut() const { return guard_ >= 0 && guardedViews[guard_].cut.load(); }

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
  if (guard_ >= 0) guardedViews[guard_].state.store(0);
  guard_ = -1;
  if (data_) munmap(const_cast<uint8_t*>(data_), size_);
  if (file_ >= 0) ::close(static_cast<int>(file_));
  data_ = nullptr;
  size_ = 0;
  file_ = -1;
}

}  // namespace plenvok
