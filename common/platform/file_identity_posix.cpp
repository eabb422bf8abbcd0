/*
 * POSIX versions of the identity queries: stat follows links, so two paths name the same file when
 * both device and inode numbers match, and absolutePath falls back to its input on error.
 */
#include <sys/stat.h>

#include <filesystem>

#include "file_identity.h"

namespace plenvok {

bool sameFile(const NativePath& a, const NativePath& b) {
  struct stat sa, sb;
  if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool isRegularFile(const NativePath& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

NativePath absolutePath(const NativePath& path) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(path), error);
  return error ? path : NativePath(absolute);
}

}  // namespace plenvok
