/*
 * Windows versions of the native_file calls, with each handle carried as an intptr_t and -1
 * meaning no handle. Every read and write loop splits its request into pieces of at most 1 GiB so
 * that each piece's size fits a DWORD. The positional calls take their offset from an OVERLAPPED
 * rather than from the file pointer. reserve, startWriteback and the mapping calls do nothing
 * here: they report failure or return nullptr.
 */
#include <windows.h>

#include "binary_file.h"

namespace plenvok::native_file {

namespace {
HANDLE asHandle(intptr_t h) { return reinterpret_cast<HANDLE>(h); }

// Where a read or write on a handle opened for plain (not overlapped) I/O starts.
OVERLAPPED overlappedAt(int64_t position) {
  // Zero-initialised so the event and reserved fields are empty; only the 64-bit offset is split
  // into its low and high halves.
  OVERLAPPED where{};
  where.Offset = static_cast<DWORD>(uint64_t(position));
  where.OffsetHigh = static_cast<DWORD>(uint64_t(position) >> 32);
  return where;
}
}  // namespace

intptr_t open(const NativePath& path, FileMode mode) {
  HANDLE h;
  if (mode != FileMode::CreateReadWrite) {
    // Others may keep reading (and, unless held, writing): the engines map
    // the same files again.
    const DWORD share = mode == FileMode::Read ? FILE_SHARE_READ | FILE_SHARE_WRITE : FILE_SHARE_READ;
    h = CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  } else {
    // CREATE_ALWAYS empties a file that already has the name, or creates one; while it is open,
    // others may only read it.
    h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  return h == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<intptr_t>(h);
}

void close(intptr_t handle) { CloseHandle(asHandle(handle)); }

bool flushToDisk(intptr_t handle) { return FlushFileBuffers(asHandle(handle)) != 0; }

size_t read(intptr_t handle, void* destination, size_t n) {
  size_t done = 0;
  while (done < n) {
    // 1u << 30 is 1073741824 bytes; a 3 GiB request therefore takes three calls.
    const DWORD want = static_cast<DWORD>(std::min<size_t>(n - done, 1u << 30));
    DWORD got = 0;
    // A zero count means end of file, so the loop stops; a result below n means end of file or an
    // error.
    if (!ReadFile(asHandle(handle), static_cast<char*>(destination) + done, want, &got, nullptr) || got == 0) break;
    done += got;
  }
  return done;
}

bool write(intptr_t handle, const void* source, size_t n) {
  size_t done = 0;
  while (done < n) {
    const DWORD want = static_cast<DWORD>(std::min<size_t>(n - done, 1u << 30));
    DWORD put = 0;
    // A write that reports zero bytes counts as a failure, so the loop cannot spin forever.
    if (!WriteFile(asHandle(handle), static_cast<const char*>(source) + done, want, &put, nullptr) || put == 0)
      return false;
    done += put;
  }
  return true;
}

size_t readAt(intptr_t handle, int64_t position, void* destination, size_t n) {
  size_t done = 0;
  while (done < n) {
    const DWORD want = static_cast<DWORD>(std::min<size_t>(n - done, 1u << 30));
    DWORD got = 0;
    // The offset is recomputed from position + done for each piece.
    OVERLAPPED where = overlappedAt(position + int64_t(done));
    if (!ReadFile(asHandle(handle), static_cast<char*>(destination) + done, want, &got, &where) || got == 0) break;
    done += got;
  }
  return done;
}

bool writeAt(intptr_t handle, int64_t position, const void* source, size_t n) {
  size_t done = 0;
  while (done < n) {
    const DWORD want = static_cast<DWORD>(std::min<size_t>(n - done, 1u << 30));
    DWORD put = 0;
    OVERLAPPED where = overlappedAt(position + int64_t(done));
    if (!WriteFile(asHandle(handle), static_cast<const char*>(source) + done, want, &put, &where) || put == 0)
      return false;
    done += put;
  }
  return true;
}

bool seek(intptr_t handle, int64_t position) {
  LARGE_INTEGER to;
  to.QuadPart = position;
  return SetFilePointerEx(asHandle(handle), to, nullptr, FILE_BEGIN) != 0;
}

int64_t size(intptr_t handle) {
  LARGE_INTEGER size;
  return GetFileSizeEx(asHandle(handle), &size) ? size.QuadPart : -1;
}

bool truncate(intptr_t handle, int64_t size) {
  // SetEndOfFile cuts or extends the file at the pointer, which stays at size afterwards.
  return seek(handle, size) && SetEndOfFile(asHandle(handle)) != 0;
}

// No preallocation on this platform: callers always get false.
bool reserve(intptr_t, int64_t) { return false; }

// Windows has no request that starts writing a range without waiting for it.
void startWriteback(intptr_t, int64_t, size_t) {}

// Mapping through this interface is not offered here, so there is never a view for unmap to
// release.
const uint8_t* mapForReading(intptr_t, uint64_t) { return nullptr; }

void unmap(const uint8_t*, uint64_t) {}

}  // namespace plenvok::native_file
