// Folders and what lies in them, for jobs that read or update a whole
// folder: what a path names (never following a link at its end), listing,
// creating and removing folders, moving within a volume in one step, making
// names durable, free space, the few attributes a file carries from one
// version to the next, and the long form of a path on Windows.
#pragma once
#include <cstdint>
#include <vector>

#include "native_path.h"

namespace plenvok {

enum class EntryType { Missing, File, Folder, Link, Other, Unreadable };

struct EntryInfo {
  EntryType type = EntryType::Missing;
  uint64_t size = 0;        // files
  uint32_t attributes = 0;  // the system's own: attribute bits on Windows, the mode elsewhere
};

// What `path` names. A link (a symbolic link, a junction, any reparse
// point) is reported as Link, never followed.
EntryInfo entryInfo(const NativePath& path);

struct FolderEntry {
  NativePath::String name;
  EntryInfo info;
};
// The entries of a folder, without "." and "..", in no particular order.
// False when it cannot be listed.
bool listFolder(const NativePath& folder, std::vector<FolderEntry>& entries);

// Creates one folder; false when it cannot, also when anything has the name.
bool createFolder(const NativePath& path);
bool removeEmptyFolder(const NativePath& path);
// Deletes a file (also a read-only one) or a link itself.
bool deleteEntry(const NativePath& path);
// Removes a folder and everything in it; links inside are removed, never
// followed. False when anything is left.
bool removeTree(const NativePath& path);

// Gives a file or folder another name on the same volume in one step, only
// when nothing has that name: it never replaces anything.
bool moveToNewName(const NativePath& from, const NativePath& to);
// Gives a file another name in one step, replacing a file of that name.
bool moveReplacing(const NativePath& from, const NativePath& to);
// Makes the names in a folder (created, moved, removed) durable.
bool flushFolder(const NativePath& folder);
// Whether a file could be moved now: false when another program holds it
// open in a way that stops a rename (Windows; elsewhere always true).
bool canMove(const NativePath& path);

// Bytes the current user may still write on the volume holding `folder`.
bool freeSpace(const NativePath& folder, uint64_t& bytes);

// The attributes a file carries from version to version, apart from the
// system's own form: read-only, hidden (Windows) and executable (elsewhere).
namespace file_attribute {
inline constexpr uint8_t kReadOnly = 1;
inline constexpr uint8_t kHidden = 2;
inline constexpr uint8_t kExecutable = 4;
// The ones this system has.
uint8_t supported();
}  // namespace file_attribute
uint8_t portableAttributes(uint32_t attributes);
// `attributes` with the portable ones in `mask` set as in `bits`.
uint32_t withPortableAttributes(uint32_t attributes, uint8_t bits, uint8_t mask);
bool setAttributes(const NativePath& path, uint32_t attributes);

// A file held open and locked for as long as a job needs the folder it
// lies in to itself: another process cannot take it meanwhile, and the lock
// goes with the process, however it ends.
class FileLock {
 public:
  FileLock() = default;
  ~FileLock() { release(); }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  // Creates the file if needed and locks it; false when another process
  // holds it (or it cannot be created).
  bool take(const NativePath& path);
  // Unlocks and closes it (the file stays).
  void release();
  bool held() const { return handle_ != -1; }

 private:
  intptr_t handle_ = -1;
};

// The absolute form of a path that also reaches beyond 260 characters on
// Windows (\\?\ or \\?\UNC\ in front); the path itself when that fails.
NativePath longAbsolutePath(const NativePath& path);

}  // namespace plenvok
