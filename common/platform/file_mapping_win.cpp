#include <windows.h>

#include "file_mapping.h"

namespace plenvok {
namespace {

// Asks the system to read the whole view in ahead of use (here in place of
// mapping each chunk in before it is read): the file is read from the end
// backwards and at random, where faults one cluster at a time would wait on
// the disk again and again. The call exists from Windows 8 on; without it
// pages come in as they are touched.
void prefetchView(const void* view, uint64_t size) {
  struct Range {
    void* address;
    SIZE_T bytes;
  };
  using Prefetch = BOOL(WINAPI*)(HANDLE, ULONG_PTR, Range*, ULONG);
  static const Prefetch prefetch = reinterpret_cast<Prefetch>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "PrefetchVirtualMemory")));
  Range range{const_cast<void*>(view), SIZE_T(size)};
  if (prefetch) prefetch(GetCurrentProcess(), 1, &range, 0);
}

}  // namespace

bool FileMapping::open(const NativePath& path) {
  close();
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  if (!map(reinterpret_cast<intptr_t>(file))) {
    CloseHandle(file);
    return false;
  }
  file_ = reinterpret_cast<intptr_t>(file);
  return true;
}

bool FileMapping::map(intptr_t handle) {
  close();
  HANDLE file = reinterpret_cast<HANDLE>(handle);
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file, &size)) return false;
  if (size.QuadPart == 0) return true;  // nothing to map
  if (static_cast<uint64_t>(size.QuadPart) > SIZE_MAX) {
    close();
    return false;
  }
  HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (!mapping) {
    close();
    return false;
  }
  mapping_ = reinterpret_cast<intptr_t>(mapping);
  const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
  if (!view) {
    close();
    return false;
  }
  data_ = static_cast<const uint8_t*>(view);
  size_ = static_cast<uint64_t>(size.QuadPart);
  prefetchView(view, size_);
  return true;
}

bool FileMapping::cut() const { return false; }

void FileMapping::mapIn(uint64_t, uint64_t) const {
  // The whole view was asked for when it was opened (prefetchView).
}

void FileMapping::close() {
  if (data_) UnmapViewOfFile(data_);
  if (mapping_ != -1) CloseHandle(reinterpret_cast<HANDLE>(mapping_));
  if (file_ != -1) CloseHandle(reinterpret_cast<HANDLE>(file_));
  data_ = nullptr;
  size_ = 0;
  mapping_ = file_ = -1;
}

}  // namespace plenvok
