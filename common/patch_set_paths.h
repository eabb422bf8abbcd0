// The paths a patch set stores: relative, UTF-8, '/' between components,
// and safe to join to the folder a user chose on any system. Every path read
// from a set goes through checkSetPath before it names anything.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/native_path.h"

namespace plenvok::patch_set {

// Limits of one path (UTF-16 units, as Windows counts them).
inline constexpr size_t kMaxPathUnits = 1024;
inline constexpr size_t kMaxComponentUnits = 255;
inline constexpr size_t kMaxDepth = 128;

// The folder inside a folder being updated where an update keeps its
// journal, staged files and backups. No set path may lie inside it.
inline constexpr char kWorkFolderName[] = ".plenvok";

enum class PathProblem {
  None,
  Empty,
  NotUtf8,            // not valid UTF-8 (or a surrogate, or beyond U+10FFFF)
  TooLong,            // more than kMaxPathUnits units or kMaxDepth components
  EmptyComponent,     // leading, trailing or doubled '/'
  DotComponent,       // "." or ".."
  ComponentTooLong,   // more than kMaxComponentUnits units
  ForbiddenCharacter, // \ : * ? " < > | (a drive, a stream, a wildcard)
  ControlCharacter,   // C0, DEL, C1
  BidiControl,        // marks and overrides that make a name read other than it is
  TrailingDotOrSpace, // Windows drops them, so the name would be another
  DeviceName,         // CON, NUL, COM1, ... with or without an extension
  WorkFolder,         // inside the update's own work folder
};

// What is wrong with a path, PathProblem::None for a path in the set's normal form.
PathProblem checkSetPath(std::string_view utf8);
const char* pathProblemText(PathProblem problem);

// Strict UTF-8 <-> UTF-16. toUtf16 returns false on invalid input.
bool toUtf16(std::string_view utf8, std::u16string& out);
std::string toUtf8(std::u16string_view utf16);

// The form in which two paths are compared: as Windows compares names,
// without regard to case (each UTF-16 unit mapped to its upper case).
std::u16string pathKey(std::string_view utf8);
// Whether `a` sorts before `b` by key; the set's paths ascend in this order,
// so that a folder comes before everything inside it.
bool keyLess(std::string_view a, std::string_view b);
char16_t upperCase(char16_t unit);

// The folder part of a path ("" for a top-level entry).
std::string_view parentOf(std::string_view path);

// `relative` (checked) inside `root`, with the platform's separators.
NativePath joinPath(const NativePath& root, std::string_view relative);

}  // namespace plenvok::patch_set
