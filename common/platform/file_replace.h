// Writing a file without ever losing the one it replaces.
//
// A NewFile is written beside its final name, through the one handle that
// created it: exclusively, never through a link, and never opened again by
// name, so that nobody can slip another file (or a link to one) in between.
// Only once the caller has checked it does it take its name, in one step,
// with the attributes of the file it replaces. Until then, and on every
// failure, whatever had the name stays exactly as it was; a NewFile that
// never took its name is removed.
#pragma once
#include <cstdint>
#include <functional>

#include "native_path.h"

namespace plenvok {

// How many names a search for a free one tries before it gives up.
inline constexpr unsigned kMaxNameTries = 1000;

// Candidate names: nameFor(0), nameFor(1), ... up to kMaxNameTries.
using NameFor = std::function<NativePath(unsigned n)>;
// `path` + `suffix`, then `path` + `suffix` + "1", "2", ...
NameFor numberedNames(const NativePath& path, const char* suffix);
// `path` alone: a search that tries that one name.
NameFor onlyName(const NativePath& path);

// What has a name now: nothing, a regular file, or something that is never
// replaced (a folder, a device, a link, ...).
enum class NameState { Free, RegularFile, Other };
NameState nameState(const NativePath& path);

// Whether a file that has the final name by then is replaced or kept.
enum class ExistingFile { Replace, Keep };

enum class PlaceResult {
  Placed,
  NameTaken,     // ExistingFile::Keep, and a file has the name
  NotRegular,    // something other than a regular file has the name
  BackupFailed,  // the backup copy could not be made; nothing changed
  Failed,        // the file could not take the name (in use, no rights, or its
                 // own name was tampered with); see place() for the original
};

class NewFile {
 public:
  NewFile() = default;
  ~NewFile() { discard(); }
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  // Creates an empty file under the first free one of the names, open for
  // reading and writing and shared with nobody where the platform allows.
  // Gives up at the first error other than "the name exists".
  bool create(const NameFor& names);
  bool isOpen() const { return handle_ != -1; }
  // The handle to write through (binary_file.h's native_file calls).
  intptr_t handle() const { return handle_; }
  // Its current name, for messages only.
  const NativePath& path() const { return path_; }

  // Flushes the file to disk, gives it the attributes of the regular file
  // it replaces (mode, owner where allowed, read-only flag, access rights)
  // or those of any new file, and gives it the name `finalPath`. With
  // `backupNames`, a file it replaces stays under the first free one of
  // them (its name in `backupMade`); the original keeps its own name until
  // the new file takes it, so a failure leaves it in place and the backup
  // copy goes again. Only when the original cannot be found in place after
  // a failure is the backup kept (and `backupMade` says where its content
  // is). Once the file has its name, its handle is closed.
  PlaceResult place(const NativePath& finalPath, ExistingFile existing, const NameFor* backupNames = nullptr,
                    NativePath* backupMade = nullptr);
  bool placed() const { return placed_; }

  // Closes the handle; a file that did not take its name is removed.
  void discard();

 private:
  intptr_t handle_ = -1;
  NativePath path_;
  bool placed_ = false;
  int slot_ = -1;  // its entry among the files removeUnfinishedFiles() knows
};

// A file created at `path` itself, exclusively and never through a link, as
// a NewFile is created, but one that has its name from the start and keeps
// it: for a file its caller names and writes step by step (a journal). -1
// on failure, also when anything has the name.
intptr_t createNewFile(const NativePath& path);

// A file that lives only as long as its handle: created like a NewFile, it
// is gone once the handle is closed, whatever ends the process (deleted on
// close on Windows, without a name from the start elsewhere). -1 on failure.
intptr_t createScratchFile(const NameFor& names);

// Removes every NewFile of the process that has not taken its name, for a
// program that is being interrupted (a signal handler on POSIX, a console
// control handler on Windows): safe to call there, and racing with nothing
// that takes a name.
void removeUnfinishedFiles();

// Tests only: runs before a NewFile takes its name; returning false makes
// the step fail as if the system had refused it.
using PlaceHook = bool (*)(const NativePath& newFile, const NativePath& finalPath);
void setPlaceHookForTests(PlaceHook hook);

}  // namespace plenvok
