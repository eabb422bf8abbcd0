#include <windows.h>
#include <aclapi.h>

#include <string>
#include <vector>

#include "binary_file.h"
#include "file_replace.h"

namespace plenvok {

namespace file_replace_detail {
extern PlaceHook placeHook;
}

namespace {

HANDLE asHandle(intptr_t h) { return reinterpret_cast<HANDLE>(h); }

// The files removeUnfinishedFiles() removes. Taking a name and removing
// them exclude each other: a file marked for deletion after it took its
// name would take the replaced file's place and then vanish.
SRWLOCK unfinishedLock = SRWLOCK_INIT;
HANDLE unfinished[16];

int remember(HANDLE h) {
  AcquireSRWLockExclusive(&unfinishedLock);
  int slot = -1;
  for (int i = 0; i < int(std::size(unfinished)) && slot < 0; ++i)
    if (!unfinished[i]) {
      unfinished[i] = h;
      slot = i;
    }
  ReleaseSRWLockExclusive(&unfinishedLock);
  return slot;
}

void forgetLocked(int slot) {
  if (slot >= 0) unfinished[slot] = nullptr;
}

bool markForDeletion(HANDLE h) {
  FILE_DISPOSITION_INFO disposition{TRUE};
  return SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

bool openFailedBecauseNameExists() {
  const DWORD error = GetLastError();
  return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
}

HANDLE createExclusive(const NameFor& names, DWORD flags, NativePath& created) {
  for (unsigned n = 0; n < kMaxNameTries; ++n) {
    NativePath candidate = names(n);
    if (candidate.empty()) return INVALID_HANDLE_VALUE;
    // Shared with nobody: no other program can open, rename or delete it
    // while it is being written.
    HANDLE h = CreateFileW(candidate.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW, flags,
                           nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      created = std::move(candidate);
      return h;
    }
    if (!openFailedBecauseNameExists()) return INVALID_HANDLE_VALUE;
  }
  return INVALID_HANDLE_VALUE;
}

// The identity of what has a name, without following a link.
bool identify(const NativePath& path, BY_HANDLE_FILE_INFORMATION& info) {
  HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool ok = GetFileInformationByHandle(h, &info) != 0;
  CloseHandle(h);
  return ok;
}

bool sameIdentity(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

bool pathIs(const NativePath& path, const BY_HANDLE_FILE_INFORMATION& node) {
  BY_HANDLE_FILE_INFORMATION now;
  return identify(path, now) && sameIdentity(now, node);
}

// The path in the form the rename request takes: a full path that no
// further conversion changes.
std::wstring requestPath(const NativePath& path) {
  const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  std::wstring full(needed ? needed : 1, L'\0');
  const DWORD length = needed ? GetFullPathNameW(path.c_str(), needed, full.data(), nullptr) : 0;
  if (length == 0 || length >= needed) return path.native();
  full.resize(length);
  if (full.rfind(L"\\\\?\\", 0) == 0) return L"\\??\\" + full.substr(4);
  if (full.rfind(L"\\\\", 0) == 0) return L"\\??\\UNC\\" + full.substr(2);
  return L"\\??\\" + full;
}

bool renameHandle(HANDLE h, const NativePath& to, bool replace) {
  const std::wstring name = requestPath(to);
  std::vector<uint8_t> buffer(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = replace;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
  std::copy(name.begin(), name.end(), info->FileName);
  return SetFileInformationByHandle(h, FileRenameInfo, info, static_cast<DWORD>(buffer.size())) != 0;
}

// Gives the file behind `h` the access rights the original has set for
// itself; inherited ones it gets from the folder anyway. Where either is
// impossible, it keeps those of a new file.
void copyAccessRights(const NativePath& original, HANDLE h) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(original.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                            nullptr, &descriptor) != ERROR_SUCCESS)
    return;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (GetSecurityDescriptorControl(descriptor, &control, &revision)) {
    const SECURITY_INFORMATION what = DACL_SECURITY_INFORMATION | ((control & SE_DACL_PROTECTED)
                                                                       ? PROTECTED_DACL_SECURITY_INFORMATION
                                                                       : UNPROTECTED_DACL_SECURITY_INFORMATION);
    SetSecurityInfo(h, SE_FILE_OBJECT, what, nullptr, nullptr, dacl, nullptr);
  }
  LocalFree(descriptor);
}

bool setAttributes(HANDLE h, DWORD attributes) {
  FILE_BASIC_INFO basic{};  // times of 0 stay as they are
  basic.FileAttributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
  return SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic) != 0;
}

// A copy of `original` under the first free backup name: a second name for
// the same file where the file system has hard links, else a copy. Empty
// when none could be made.
NativePath makeBackup(const NativePath& original, const NameFor& names, BY_HANDLE_FILE_INFORMATION& backupNode) {
  bool links = true;
  for (unsigned n = 0; n < kMaxNameTries; ++n) {
    const NativePath candidate = names(n);
    if (candidate.empty()) return {};
    const bool made = links ? CreateHardLinkW(candidate.c_str(), original.c_str(), nullptr) != 0
                            : CopyFileW(original.c_str(), candidate.c_str(), TRUE) != 0;
    if (made) return identify(candidate, backupNode) ? candidate : NativePath();
    if (openFailedBecauseNameExists()) continue;
    if (!links) return {};
    links = false;  // no hard links here: copy
    --n;
  }
  return {};
}

}  // namespace

NameState nameState(const NativePath& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return NameState::Free;
  return attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_REPARSE_POINT)
             ? NameState::Other
             : NameState::RegularFile;
}

bool NewFile::create(const NameFor& names) {
  discard();
  placed_ = false;
  HANDLE h = createExclusive(names, FILE_ATTRIBUTE_NORMAL, path_);
  if (h == INVALID_HANDLE_VALUE) return false;
  handle_ = reinterpret_cast<intptr_t>(h);
  slot_ = remember(h);
  return true;
}

PlaceResult NewFile::place(const NativePath& finalPath, ExistingFile existing, const NameFor* backupNames,
                           NativePath* backupMade) {
  if (backupMade) *backupMade = NativePath();
  if (handle_ == -1 || placed_) return PlaceResult::Failed;
  HANDLE h = asHandle(handle_);
  const DWORD attributes = GetFileAttributesW(finalPath.c_str());
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  if (exists && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_REPARSE_POINT)))
    return PlaceResult::NotRegular;
  if (exists && existing == ExistingFile::Keep) return PlaceResult::NameTaken;
  BY_HANDLE_FILE_INFORMATION original{};
  if (exists && !identify(finalPath, original)) return PlaceResult::Failed;
  if (!native_file::flushToDisk(handle_)) return PlaceResult::Failed;
  if (exists) copyAccessRights(finalPath, h);

  NativePath backup;
  BY_HANDLE_FILE_INFORMATION backupNode{};
  if (exists && backupNames) {
    backup = makeBackup(finalPath, *backupNames, backupNode);
    if (backup.empty()) return PlaceResult::BackupFailed;
  }
  // A read-only file cannot be replaced: it becomes read-only again below,
  // or as it was should the new file not take its name.
  const bool readOnly = exists && (attributes & FILE_ATTRIBUTE_READONLY);
  if (readOnly) SetFileAttributesW(finalPath.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  auto failed = [&](PlaceResult result) {
    if (readOnly) SetFileAttributesW(finalPath.c_str(), attributes);
    if (backup.empty()) return result;
    if (pathIs(finalPath, original)) {
      if (pathIs(backup, backupNode)) DeleteFileW(backup.c_str());
    } else if (backupMade) {
      *backupMade = backup;
    }
    return result;
  };

  if (file_replace_detail::placeHook && !file_replace_detail::placeHook(path_, finalPath))
    return failed(PlaceResult::Failed);
  AcquireSRWLockExclusive(&unfinishedLock);
  const bool renamed = renameHandle(h, finalPath, existing == ExistingFile::Replace);
  const DWORD error = GetLastError();
  if (renamed) {
    forgetLocked(slot_);
    slot_ = -1;
  }
  ReleaseSRWLockExclusive(&unfinishedLock);
  if (!renamed)
    return failed(existing == ExistingFile::Keep && (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
                      ? PlaceResult::NameTaken
                      : PlaceResult::Failed);
  placed_ = true;
  path_ = finalPath;
  if (exists) setAttributes(h, attributes);
  if (backupMade) *backupMade = backup;
  discard();  // closes the handle: the file is others' to open now
  return PlaceResult::Placed;
}

void NewFile::discard() {
  if (handle_ == -1) return;
  HANDLE h = asHandle(handle_);
  AcquireSRWLockExclusive(&unfinishedLock);
  forgetLocked(slot_);
  ReleaseSRWLockExclusive(&unfinishedLock);
  slot_ = -1;
  if (!placed_) markForDeletion(h);
  CloseHandle(h);
  handle_ = -1;
}

intptr_t createNewFile(const NativePath& path) {
  NativePath created;
  HANDLE h = createExclusive(onlyName(path), FILE_ATTRIBUTE_NORMAL, created);
  return h == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<intptr_t>(h);
}

intptr_t createScratchFile(const NameFor& names) {
  NativePath path;
  HANDLE h = createExclusive(names, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, path);
  return h == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<intptr_t>(h);
}

void removeUnfinishedFiles() {
  AcquireSRWLockExclusive(&unfinishedLock);
  for (HANDLE& h : unfinished)
    if (h) {
      markForDeletion(h);
      h = nullptr;
    }
  ReleaseSRWLockExclusive(&unfinishedLock);
}

}  // namespace plenvok
