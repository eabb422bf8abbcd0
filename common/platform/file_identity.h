// What a path names: whether two paths name the same existing file, whatever
// their spelling (case, relative parts, links), used to refuse jobs that
// would write over one of their own inputs; whether it names a plain file;
// its absolute form. Plain system calls: the installer program carries no
// more of the standard library's file system code than it needs.
#pragma once
#include "native_path.h"

namespace plenvok {

// False when either path does not name an existing file.
bool sameFile(const NativePath& a, const NativePath& b);

// True when the path names an existing regular file (following links).
bool isRegularFile(const NativePath& path);

// The path made absolute against the current folder; the path itself when
// that fails.
NativePath absolutePath(const NativePath& path);

}  // namespace plenvok
