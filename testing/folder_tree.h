// Folders for the tests of patch sets: written from a short description,
// and read back whole (every file's bytes and attributes, every folder) to
// be compared.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "test_files.h"

namespace plenvok::test {

struct TreeEntry {
  bool folder = false;
  Bytes bytes;
  uint8_t attributes = 0;  // portable (common/platform/folder.h), as this system has them
  bool operator==(const TreeEntry&) const = default;
};
// By path relative to the folder, '/' between names (UTF-8).
using Tree = std::map<std::string, TreeEntry>;

// Writes `tree` into `folder` (created); folders are made for every path's
// parents, files get their attributes.
void writeTree(const std::filesystem::path& folder, const Tree& tree);
// Everything in `folder`, but the update's work folder (.plenvok) unless
// asked; a link stands as a file holding its target, never followed.
Tree readTree(const std::filesystem::path& folder, bool withWorkFolder = false);

// A file entry, and one with the read-only attribute.
TreeEntry file(Bytes bytes);
TreeEntry file(const std::string& text);
TreeEntry readOnlyFile(Bytes bytes);
TreeEntry folderEntry();

// A copy of a folder, attributes too; read-only files become writable again
// wherever a test needs to remove a copy (removeTree).
void copyTree(const std::filesystem::path& from, const std::filesystem::path& to);
void removeTree(const std::filesystem::path& folder);

}  // namespace plenvok::test
