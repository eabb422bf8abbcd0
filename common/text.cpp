#include "text.h"

#include <algorithm>

namespace plenvok {

size_t fieldLength(const char16_t* field, size_t capacity) {
  size_t n = 0;
  while (n < capacity && field[n] != 0) ++n;
  return n;
}

bool readField(const char16_t* field, size_t capacity, std::u16string& out) {
  const size_t n = fieldLength(field, capacity);
  if (n == capacity) return false;
  out.assign(field, n);
  return true;
}

bool writeField(char16_t* field, size_t capacity, std::u16string_view text) {
  if (capacity == 0) return false;
  const size_t n = std::min(text.size(), capacity - 1);
  std::copy_n(text.data(), n, field);
  std::fill(field + n, field + capacity, u'\0');
  return n == text.size();
}

std::u16string_view fileNameOf(std::u16string_view path) {
  const size_t cut = path.find_last_of(u"\\/:");
  return cut == std::u16string_view::npos ? path : path.substr(cut + 1);
}

std::string narrowForm(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char16_t unit : text) out.push_back(unit < 0x100 ? static_cast<char>(unit) : '?');
  return out;
}

std::filesystem::path toPath(std::u16string_view text) { return std::filesystem::path(std::u16string(text)); }

std::u16string fromPath(const std::filesystem::path& path) { return path.u16string(); }

}  // namespace plenvok
