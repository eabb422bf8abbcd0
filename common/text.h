// UTF-16 text helpers for the fixed-size text fields of the job records.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/native_path.h"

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

// Whether a name read from a file may name a file in a folder the user
// chose: one bare file name with no folder part (no '\\' or '/'), no drive or
// stream colon, not "." or "..", none of the characters Windows forbids in
// names, no control characters (C0, DEL, C1), no bidirectional formatting
// characters (which make a name show as another), no lone surrogate, no
// trailing dot or space, and no device name (CON, NUL, COM1, ... also with
// an extension). Anything else could reach outside the folder, somewhere
// that is not a file at all, or show the user a name it does not have.
bool isPlainFileName(std::u16string_view name);

// The text with every control character (C0, DEL, C1) written as \xNN and
// every bidirectional formatting character and lone surrogate as \uNNNN, so
// that text read from a file cannot steer a terminal or a window, nor make
// a name show as another.
std::u16string escapeControls(std::u16string_view text);

// The archive header's single-byte form of a text: one byte per UTF-16 unit,
// the unit itself when it is below 0x100 (Latin-1), else '?'. The encoder
// and the decoder both feed this form into the header sum.
std::string narrowForm(std::u16string_view text);

// UTF-8 form of UTF-16 text; a lone surrogate becomes U+FFFD.
std::string utf8Of(std::u16string_view text);

// Platform path from UTF-16 (wide on Windows, UTF-8 elsewhere).
NativePath toPath(std::u16string_view text);
std::u16string fromPath(const NativePath& path);

}  // namespace plenvok
