#include <windows.h>

#include <string>

#include "file_replace.h"
#include "file_replace_native.h"

namespace plenvok {
namespace {

bool flushFile(const NativePath& path) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool ok = FlushFileBuffers(h) != 0;
  return CloseHandle(h) != 0 && ok;
}

bool fileExists(const NativePath& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

namespace native_replace {
CreateResult createNew(const NativePath& path) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    CloseHandle(h);
    return Created;
  }
  const DWORD error = GetLastError();
  return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? Exists : Failed;
}
}  // namespace native_replace

bool replaceFile(const NativePath& replacement, const NativePath& original,
                 const NativePath& backup) {
  if (!flushFile(replacement)) return false;
  const DWORD attributes = GetFileAttributesW(original.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return MoveFileExW(replacement.c_str(), original.c_str(), MOVEFILE_WRITE_THROUGH) != 0;

  // ReplaceFileW keeps the original's attributes, security descriptor and
  // other streams, and keeps the original under the backup name in the same
  // call. It always gets a backup name: should it fail half-way, the original
  // is still there under that name and is put back.
  NativePath keep = backup;
  if (keep.empty()) {
    keep = createUniqueFile([&](unsigned n) {
      // std::to_string is plain code; std::to_wstring would bring a printf along.
      const std::string digits = n ? std::to_string(n) : std::string();
      return NativePath(original.native() + L".old" + std::wstring(digits.begin(), digits.end()));
    });
    if (keep.empty()) return false;
  }
  // A read-only file cannot be replaced; it becomes read-only again below.
  const bool readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  if (readOnly) SetFileAttributesW(original.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  const bool replaced = ReplaceFileW(original.c_str(), replacement.c_str(), keep.c_str(),
                                     REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0;
  if (!replaced) {
    if (!fileExists(original) && fileExists(keep))
      MoveFileExW(keep.c_str(), original.c_str(), MOVEFILE_WRITE_THROUGH);
    if (readOnly) SetFileAttributesW(original.c_str(), attributes);
    if (backup.empty()) DeleteFileW(keep.c_str());
    return false;
  }
  SetFileAttributesW(original.c_str(), attributes);
  if (backup.empty()) DeleteFileW(keep.c_str());
  else if (readOnly) SetFileAttributesW(keep.c_str(), attributes);
  return true;
}

bool removeFile(const NativePath& path) { return DeleteFileW(path.c_str()) != 0; }

bool renameToNewName(const NativePath& from, const NativePath& to) {
  return flushFile(from) && MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
}

}  // namespace plenvok
