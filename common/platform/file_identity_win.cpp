/*
 * Windows versions of the identity queries: a file is identified by its volume serial number and
 * 64-bit file index, both read through a handle that has no access rights.
 */
#include <windows.h>

#include "file_identity.h"

namespace plenvok {
namespace {

bool identify(const NativePath& path, BY_HANDLE_FILE_INFORMATION& info) {
  // No access rights are needed to ask for the identity; links are followed.
  HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool ok = GetFileInformationByHandle(h, &info) != 0;
  CloseHandle(h);
  return ok;
}

}  // namespace

bool sameFile(const NativePath& a, const NativePath& b) {
  BY_HANDLE_FILE_INFORMATION ia, ib;
  if (!identify(a, ia) || !identify(b, ib)) return false;
  return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber && ia.nFileIndexHigh == ib.nFileIndexHigh &&
         ia.nFileIndexLow == ib.nFileIndexLow;
}

bool isRegularFile(const NativePath& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

NativePath absolutePath(const NativePath& path) {
  // Called with no buffer, it returns the size needed, terminator included; on success the second
  // call returns the length without it.
  const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return path;
  std::wstring full(needed, L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
  // A length equal to or above needed means the result did not fit, so the input comes back
  // unchanged.
  if (length == 0 || length >= needed) return path;
  full.resize(length);
  return NativePath(std::move(full));
}

}  // namespace plenvok
