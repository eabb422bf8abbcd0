// UTF-16 text helpers for the fixed-size text fields of the job records.
#pragma once
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace plenvok {

// Length of a NUL-terminated text stored in a field of `capacity` units;
// returns `capacity` when the field holds no terminating zero (callers refuse it).
size_t fieldLength(const char16_t* field, size_t capacity);

// The text of a field; false when the field is unterminated.
bool readField(const char16_t* field, size_t capacity, std::u16string& out);

// Copies text into a field, always leaving a terminating zero; false if cut.
bool writeField(char16_t* field, size_t capacity, std::u16string_view text);

// Final component of a Windows or POSIX path (after the last '\\', '/' or ':').
std::u16string_view fileNameOf(std::u16string_view path);

// The archive header's single-byte form of a text: one byte per UTF-16 unit,
// the unit itself when it is below 0x100 (Latin-1), else '?'. The encoder
// and the decoder both feed this form into the header sum.
std::string narrowForm(std::u16string_view text);

// Platform path from UTF-16 (wide on Windows, UTF-8 elsewhere).
std::filesystem::path toPath(std::u16string_view text);
std::u16string fromPath(const std::filesystem::path& path);

}  // namespace plenvok
