/*
 * Writes, reads, copies and removes folder trees for patch-set tests, described as a map from
 * relative UTF-8 paths to entries. writeTree and copyTree create each file's parent folders, write
 * its bytes and then apply its portable attributes. readTree walks the folder recursively and
 * records bytes and supported attributes per file. It skips the work folder unless asked and
 * records links by their target. copyTree reads the source with the work folder included, so a
 * copy carries .plenvok too.
 */
#include "folder_tree.h"

#include "common/platform/folder.h"

namespace plenvok::test {

namespace fs = std::filesystem;

namespace {

// Uses '/' whatever the system's separator, taken as UTF-8 bytes, so the map keys match the paths
// the tests write.
std::string relativeText(const fs::path& path, const fs::path& root) {
  const std::u8string text = path.lexically_relative(root).generic_u8string();
  return std::string(text.begin(), text.end());
}

// The inverse of relativeText: the key's bytes are read as UTF-8.
fs::path pathOf(const fs::path& root, const std::string& relative) {
  return root / fs::path(std::u8string(relative.begin(), relative.end()));
}

// Reads the current native attributes and changes only the portable bits, leaving the others as
// they were.
void setPortable(const fs::path& path, uint8_t bits) {
  const NativePath native(path);
  setAttributes(native, withPortableAttributes(entryInfo(native).attributes, bits, file_attribute::supported()));
}

}  // namespace

TreeEntry file(Bytes bytes) { return {false, std::move(bytes), 0}; }
TreeEntry file(const std::string& text) { return {false, Bytes(text.begin(), text.end()), 0}; }
TreeEntry readOnlyFile(Bytes bytes) { return {false, std::move(bytes), file_attribute::kReadOnly}; }
TreeEntry folderEntry() { return {true, {}, 0}; }

void writeTree(const fs::path& folder, const Tree& tree) {
  fs::create_directories(folder);
  for (const auto& [path, entry] : tree) {
    const fs::path at = pathOf(folder, path);
    // A folder entry creates itself; a file entry only its parent.
    fs::create_directories(entry.folder ? at : at.parent_path());
    if (entry.folder) continue;
    writeAll(at, entry.bytes);
    // Attributes come after the bytes, since a read-only file could no longer be written.
    if (entry.attributes) setPortable(at, entry.attributes & file_attribute::supported());
  }
}

Tree readTree(const fs::path& folder, bool withWorkFolder) {
  Tree tree;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    const std::string path = relativeText(it->path(), folder);
    // rfind at position 0 is a prefix test; it skips the work folder and everything below it, and
    // disabling recursion keeps the iterator out of it.
    if (!withWorkFolder && (path == ".plenvok" || path.rfind(".plenvok/", 0) == 0)) {
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    TreeEntry entry;
    if (it->is_symlink()) {
      // A link is not followed: what it names stands for it.
      const std::string target = "link to " + fs::read_symlink(it->path()).string();
      entry.bytes = Bytes(target.begin(), target.end());
      tree[path] = std::move(entry);
      // A link to a folder is not descended into.
      it.disable_recursion_pending();
      continue;
    }
    entry.folder = it->is_directory();
    if (!entry.folder) {
      entry.bytes = readAll(it->path());
      entry.attributes = portableAttributes(entryInfo(NativePath(it->path())).attributes) & file_attribute::supported();
    }
    tree[path] = std::move(entry);
  }
  return tree;
}

void copyTree(const fs::path& from, const fs::path& to) {
  fs::create_directories(to);
  for (const auto& [path, entry] : readTree(from, true)) {
    const fs::path at = pathOf(to, path);
    if (entry.folder) {
      fs::create_directories(at);
      continue;
    }
    fs::create_directories(at.parent_path());
    writeAll(at, entry.bytes);
    // Unlike writeTree, this sets attributes even when they are zero, so the copy ends with
    // exactly the source's portable bits.
    setPortable(at, entry.attributes);
  }
}

void removeTree(const fs::path& folder) {
  // A missing folder is not an error.
  if (fs::exists(folder)) plenvok::removeTree(NativePath(folder));
}

}  // namespace plenvok::test
