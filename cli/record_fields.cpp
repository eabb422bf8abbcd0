#include "record_fields.h"

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <system_error>

namespace plenvok::cli {

namespace fs = std::filesystem;

bool putText(char16_t* field, size_t capacity, const std::string& utf8) {
  std::u16string text;
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char c = utf8[i];
    uint32_t cp;
    int extra;
    if (c < 0x80) cp = c, extra = 0;
    else if ((c & 0xE0) == 0xC0) cp = c & 0x1F, extra = 1;
    else if ((c & 0xF0) == 0xE0) cp = c & 0x0F, extra = 2;
    else cp = c & 0x07, extra = 3;
    ++i;
    for (int k = 0; k < extra && i < utf8.size(); ++k, ++i) cp = cp << 6 | (utf8[i] & 0x3F);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      text += char16_t(0xD800 + (cp >> 10));
      text += char16_t(0xDC00 + (cp & 0x3FF));
    } else {
      text += char16_t(cp);
    }
  }
  if (text.size() >= capacity) return false;
  std::copy(text.begin(), text.end(), field);
  std::fill(field + text.size(), field + capacity, u'\0');
  return true;
}

std::filesystem::path pathOf(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

std::string shownPath(const std::filesystem::path& path) {
  // A file name may hold control characters (an escape sequence, a line
  // break); they are shown as \xHH rather than sent to the terminal.
  std::string shown;
  for (const char8_t c : path.u8string()) {
    if (c < 0x20 || c == 0x7F) {
      const char digits[] = "0123456789ABCDEF";
      shown += "\\x";
      shown += digits[c >> 4];
      shown += digits[c & 15];
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown;
}

bool parseNumber(const char* text, int low, int high, int& out) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (!*text || *end || value < low || value > high) return false;
  out = int(value);
  return true;
}

bool putPath(char16_t* field, const std::string& path) {
  std::error_code ignored;
  const fs::path absolute = fs::absolute(pathOf(path), ignored);
  const std::u8string text = absolute.empty() ? std::u8string(path.begin(), path.end()) : absolute.u8string();
  return putText(field, 380, std::string(text.begin(), text.end()));
}

}  // namespace plenvok::cli
