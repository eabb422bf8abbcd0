// Whether two paths name the same existing file, whatever their spelling
// (case, relative parts, links). Used to refuse jobs that would write over
// one of their own inputs.
#pragma once
#include <filesystem>

namespace plenvok {

// False when either path does not name an existing file.
bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace plenvok
