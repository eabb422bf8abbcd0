// Command-line texts into the UTF-16 text fields of the job records.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace plenvok::cli {

// UTF-8 text into a field of `capacity` units, zero-filled behind it; false if
// it does not fit with its terminating zero.
bool putText(char16_t* field, size_t capacity, const std::string& utf8);

// A command-line path as a file system path. Command-line texts come in the
// system's own narrow encoding (UTF-8 on Linux, the ANSI code page on
// Windows), which the narrow path constructor converts from.
std::filesystem::path pathOf(const std::string& text);

// A path, made absolute, into a 380-unit path field.
bool putPath(char16_t* field, const std::string& path);

}  // namespace plenvok::cli
