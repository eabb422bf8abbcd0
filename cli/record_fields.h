// Command-line texts into the UTF-16 text fields of the job records.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace plenvok::cli {

// Whether a command-line text is UTF-8 (no overlong forms, no surrogates):
// only such text is made into a path or a record's text.
bool validUtf8(std::string_view text);

// UTF-8 text into a field of `capacity` units, zero-filled behind it; false if
// it does not fit with its terminating zero (or is not UTF-8).
bool putText(char16_t* field, size_t capacity, const std::string& utf8);

// A command-line path as a file system path. Command-line texts are UTF-8
// (main takes the wide command line on Windows), so names outside the ANSI
// code page reach the file system intact.
std::filesystem::path pathOf(const std::string& text);

// A path as UTF-8, for messages: control and bidirectional formatting
// characters escaped (escapeControls), and bytes that are not UTF-8 as \xHH.
std::string shownPath(const std::filesystem::path& path);

// A path, made absolute, into a 380-unit path field.
bool putPath(char16_t* field, const std::string& path);

// What has the name an output is to take, checked before any work: only a
// regular file is ever replaced, and only with --force. Empty when the job
// may go on, else why not (for a message); `existing` tells what is there.
std::string outputRefusal(const std::filesystem::path& output, bool force, bool* existing = nullptr);

// A decimal number from low to high (the whole text); false otherwise.
bool parseNumber(const char* text, int low, int high, int& out);

}  // namespace plenvok::cli
