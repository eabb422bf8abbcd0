// What each platform provides for file_replace.h (file_replace_win.cpp /
// file_replace_posix.cpp).
#pragma once
#include "native_path.h"

namespace plenvok::native_replace {

enum CreateResult { Created, Exists, Failed };
// Creates an empty file, failing if the name exists.
CreateResult createNew(const NativePath& path);

}  // namespace plenvok::native_replace
