#include <windows.h>

#include <string>

#include "binary_file.h"
#include "folder.h"

namespace plenvok {
namespace {

// The attributes a program may set on a file.
constexpr DWORD kSettable = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                            FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_TEMPORARY |
                            FILE_ATTRIBUTE_OFFLINE;

EntryInfo infoOf(DWORD attributes, DWORD sizeHigh, DWORD sizeLow) {
  EntryInfo info;
  info.attributes = attributes;
  // Tested first because a junction also carries the folder bit: as Link it is removed by
  // removeTree, never descended.
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) info.type = EntryType::Link;
  else if (attributes & FILE_ATTRIBUTE_DIRECTORY) info.type = EntryType::Folder;
  else if (attributes & FILE_ATTRIBUTE_DEVICE) info.type = EntryType::Other;
  else info.type = EntryType::File, info.size = uint64_t(sizeHigh) << 32 | sizeLow;
  return info;
}

EntryInfo failure() {
  const DWORD error = GetLastError();
  EntryInfo info;
  info.type = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME
                  ? EntryType::Missing
                  : EntryType::Unreadable;
  return info;
}

}  // namespace

EntryInfo entryInfo(const NativePath& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return failure();
  return infoOf(data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow);
}

bool listFolder(const NativePath& folder, std::vector<FolderEntry>& entries) {
  entries.clear();
  WIN32_FIND_DATAW data;
  // * matches every name; the basic level skips short names and the large fetch asks for bigger
  // batches.
  const NativePath pattern = folder / NativePath(L"*");
  HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                 FIND_FIRST_EX_LARGE_FETCH);
  // ERROR_FILE_NOT_FOUND means nothing matched, which gives true with an empty list; any other
  // error gives false.
  if (find == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
  do {
    const std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    entries.push_back({name, infoOf(data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow)});
  } while (FindNextFileW(find, &data));
  // The search ends with ERROR_NO_MORE_FILES; any other error returns false, with the entries read
  // so far kept.
  const bool complete = GetLastError() == ERROR_NO_MORE_FILES;
  FindClose(find);
  return complete;
}

bool createFolder(const NativePath& path) { return CreateDirectoryW(path.c_str(), nullptr) != 0; }

bool removeEmptyFolder(const NativePath& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // RemoveDirectoryW refuses a read-only folder, so the bit is cleared first; it stays cleared if
  // the removal fails.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
    SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  return RemoveDirectoryW(path.c_str()) != 0;
}

bool deleteEntry(const NativePath& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // Likewise DeleteFileW refuses a read-only file.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
    SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  // A link to a folder (a junction) is removed as a folder, without following it.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return RemoveDirectoryW(path.c_str()) != 0;
  return DeleteFileW(path.c_str()) != 0;
}

bool removeTree(const NativePath& path) {
  const EntryInfo info = entryInfo(path);
  if (info.type == EntryType::Missing) return true;
  if (info.type != EntryType::Folder) return deleteEntry(path);
  std::vector<FolderEntry> entries;
  bool ok = listFolder(path, entries);
  // Each entry is tried even after an earlier one failed.
  for (const FolderEntry& entry : entries) ok = removeTree(path / NativePath(entry.name)) && ok;
  return removeEmptyFolder(path) && ok;
}

bool moveToNewName(const NativePath& from, const NativePath& to) {
  // With no flags the move fails when the target exists or lies on another volume.
  return MoveFileExW(from.c_str(), to.c_str(), 0) != 0;
}

bool moveReplacing(const NativePath& from, const NativePath& to) {
  return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

bool flushFolder(const NativePath& folder) {
  // A folder opens only with backup semantics; write access is requested for flushToDisk.
  HANDLE h = CreateFileW(folder.c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool ok = native_file::flushToDisk(reinterpret_cast<intptr_t>(h));
  CloseHandle(h);
  return ok;
}

bool canMove(const NativePath& path) {
  // A rename needs the right to delete, which a program holding the file
  // open without sharing it for deletion denies.
  HANDLE h = CreateFileW(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  // Only a sharing violation shows a holder; a missing file or denied access still reports true.
  if (h == INVALID_HANDLE_VALUE) return GetLastError() != ERROR_SHARING_VIOLATION;
  CloseHandle(h);
  return true;
}

bool freeSpace(const NativePath& folder, uint64_t& bytes) {
  ULARGE_INTEGER available;
  // The first output counts the bytes available to this caller, which can be less than the
  // volume's free total.
  if (!GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr)) return false;
  bytes = available.QuadPart;
  return true;
}

uint8_t file_attribute::supported() { return kReadOnly | kHidden; }

uint8_t portableAttributes(uint32_t attributes) {
  uint8_t bits = 0;
  if (attributes & FILE_ATTRIBUTE_READONLY) bits |= file_attribute::kReadOnly;
  if (attributes & FILE_ATTRIBUTE_HIDDEN) bits |= file_attribute::kHidden;
  return bits;
}

uint32_t withPortableAttributes(uint32_t attributes, uint8_t bits, uint8_t mask) {
  // Each masked bit is set or cleared through its pair: READONLY with bits kHidden and mask
  // kReadOnly|kHidden gives HIDDEN alone.
  const struct {
    uint8_t bit;
    DWORD attribute;
  } pairs[] = {{file_attribute::kReadOnly, FILE_ATTRIBUTE_READONLY}, {file_attribute::kHidden, FILE_ATTRIBUTE_HIDDEN}};
  for (const auto& pair : pairs) {
    if (!(mask & pair.bit)) continue;
    if (bits & pair.bit) attributes |= pair.attribute;
    else attributes &= ~pair.attribute;
  }
  return attributes;
}

bool setAttributes(const NativePath& path, uint32_t attributes) {
  // Bits outside kSettable, such as the folder bit, are dropped; with none left,
  // FILE_ATTRIBUTE_NORMAL clears them all.
  const DWORD settable = attributes & kSettable;
  return SetFileAttributesW(path.c_str(), settable ? settable : FILE_ATTRIBUTE_NORMAL) != 0;
}

bool FileLock::take(const NativePath& path) {
  release();
  // Shared with no one: a second opener is refused until this one closes.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  // The open handle is the lock: it lasts until release() or until the process ends and its
  // handles close.
  handle_ = reinterpret_cast<intptr_t>(h);
  return true;
}

void FileLock::release() {
  if (handle_ == -1) return;
  CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = -1;
}

NativePath longAbsolutePath(const NativePath& path) {
  const std::wstring& text = path.native();
  // An extended-length path is returned unchanged.
  if (text.rfind(L"\\\\?\\", 0) == 0) return path;
  const DWORD n = GetFullPathNameW(text.c_str(), 0, nullptr, nullptr);
  if (n == 0) return path;
  std::wstring full(n, L'\0');
  const DWORD written = GetFullPathNameW(text.c_str(), n, full.data(), nullptr);
  // The first call's size counts the terminator, but the second call's length does not; a length
  // not below n means the buffer no longer fit.
  if (written == 0 || written >= n) return path;
  full.resize(written);
  // Extended-length paths take no trailing separator but the root's.
  while (full.size() > 3 && (full.back() == L'\\' || full.back() == L'/')) full.pop_back();
  // \\server\share\a becomes \\?\UNC\server\share\a.
  if (full.rfind(L"\\\\", 0) == 0) return NativePath(L"\\\\?\\UNC\\" + full.substr(2));
  // C:\a becomes \\?\C:\a.
  return NativePath(L"\\\\?\\" + full);
}

}  // namespace plenvok
