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

// A command-line path as a file system path. Command-line texts are UTF-8
// (main takes the wide command line on Windows), so names outside the ANSI
// code page reach the file system intact.
std::filesystem::path pathOf(const std::string& text);

// A path as UTF-8, for messages, with control characters escaped.
std::string shownPath(const std::filesystem::path& path);

// A path, made absolute, into a 380-unit path field.
bool putPath(char16_t* field, const std::string& path);

// A decimal number from low to high (the whole text); false otherwise.
bool parseNumber(const char* text, int low, int high, int& out);

}  // namespace plenvok::cli
