// Putting a finished file in the place of another without ever losing
// either: new names are taken by creating the file exclusively, and the
// finished file takes the other's place in one step, once it is on disk.
#pragma once
#include <functional>
#include "native_path.h"

namespace plenvok {

// How many names createUniqueFile tries before it gives up.
inline constexpr unsigned kMaxNameTries = 1000;

// Creates an empty file under the first of nameFor(0), nameFor(1), ... that
// no file has, creating it exclusively so that nothing else can take the
// name between the check and the create. Gives up after kMaxNameTries names,
// or at once on any error other than "the name exists". Returns the path
// created, or an empty path.
NativePath createUniqueFile(const std::function<NativePath(unsigned n)>& nameFor);

// createUniqueFile under `file`'s name with `suffix` added: "NAME.part",
// then "NAME.part1", "NAME.part2", ... for the suffix ".part".
NativePath createFileBeside(const NativePath& file, const char* suffix);

// Puts `replacement` in the place of `original` in one step, after flushing
// it to disk. The file keeps the original's attributes (a read-only file stays
// read-only) and, where the platform has them, its security settings and
// owner. With `backup` (a file of ours, such as one createUniqueFile made) the
// original ends up under that name; without one it is gone. When `original`
// does not exist, `replacement` simply takes its name. On failure `original`
// is as it was and `replacement` still exists.
bool replaceFile(const NativePath& replacement, const NativePath& original,
                 const NativePath& backup = {});

// Deletes a file; false if it could not be deleted (or did not exist).
bool removeFile(const NativePath& path);

// Gives `from` the name `to`, after flushing it to disk, only if no file has
// that name: never replaces anything.
bool renameToNewName(const NativePath& from, const NativePath& to);

}  // namespace plenvok
