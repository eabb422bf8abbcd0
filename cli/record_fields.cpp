/*
 * Turns command-line UTF-8 into fixed-size UTF-16 record fields and file system paths, and shows
 * paths in messages. A single strict decoder, nextCodePoint, serves the validator, the field
 * writer and the path display, so all three refuse the same byte sequences. outputRefusal is meant
 * to run before any work starts, so a job never begins on an output it may not replace.
 */
#include "record_fields.h"

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include "common/platform/file_replace.h"
#include "common/plenvok_shared.h"
#include "common/text.h"
#include "progress.h"

namespace plenvok::cli {

namespace fs = std::filesystem;

namespace {

// Decodes one UTF-8 sequence at `i`; false (and `i` unmoved) when there is
// none: a stray byte, an overlong form, a surrogate, or beyond U+10FFFF.
bool nextCodePoint(std::string_view text, size_t& i, uint32_t& cp) {
  const unsigned char c = text[i];
  int extra;
  uint32_t least;
  if (c < 0x80) cp = c, extra = 0, least = 0;
  else if ((c & 0xE0) == 0xC0) cp = c & 0x1F, extra = 1, least = 0x80;
  else if ((c & 0xF0) == 0xE0) cp = c & 0x0F, extra = 2, least = 0x800;
  else if ((c & 0xF8) == 0xF0) cp = c & 0x07, extra = 3, least = 0x10000;
  else return false;
  // Every continuation byte must lie inside the text. With a size of 3 and i at 1, a three-byte
  // lead (extra 2) would need index 3, which is past the end.
  if (i + size_t(extra) >= text.size()) return false;
  for (int k = 1; k <= extra; ++k) {
    const unsigned char more = text[i + size_t(k)];
    if ((more & 0xC0) != 0x80) return false;
    cp = cp << 6 | (more & 0x3F);
  }
  // `least` refuses overlong forms: C0 80 decodes to 0, which is below 0x80, so it fails. The
  // range D800 to DFFF refuses encoded surrogates.
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) return false;
  i += size_t(extra) + 1;
  return true;
}

}  // namespace

bool validUtf8(std::string_view text) {
  uint32_t cp;
  for (size_t i = 0; i < text.size();)
    if (!nextCodePoint(text, i, cp)) return false;
  return true;
}

bool putText(char16_t* field, size_t capacity, const std::string& utf8) {
  std::u16string text;
  uint32_t cp;
  for (size_t i = 0; i < utf8.size();) {
    if (!nextCodePoint(utf8, i, cp)) return false;
    // Code points above the BMP become a surrogate pair. For U+1F600, 0xF600 remains after the
    // subtraction, giving 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      text += char16_t(0xD800 + (cp >> 10));
      text += char16_t(0xDC00 + (cp & 0x3FF));
    } else {
      text += char16_t(cp);
    }
  }
  // One unit is kept for the terminating zero, so a 380-unit field holds at most 379. On failure
  // the field is left as it was.
  if (text.size() >= capacity) return false;
  std::copy(text.begin(), text.end(), field);
  // The rest of the field is zeroed, so no earlier contents remain behind the text.
  std::fill(field + text.size(), field + capacity, u'\0');
  return true;
}

std::filesystem::path pathOf(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

std::string shownPath(const std::filesystem::path& path) {
  const std::u8string bytes = path.u8string();
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::u16string units;
  const auto flush = [&](std::string& out) {
    out += toUtf8(escapeControls(units).c_str());
    units.clear();
  };
  std::string shown;
  for (size_t i = 0; i < text.size();) {
    uint32_t cp;
    if (nextCodePoint(text, i, cp)) {
      if (cp >= 0x10000) units += char16_t(0xD800 + ((cp - 0x10000) >> 10)), units += char16_t(0xDC00 + (cp & 0x3FF));
      else units += char16_t(cp);
      continue;
    }
    // Pending valid units are escaped and emitted before the \xHH form, so the output keeps the
    // byte order of the path.
    flush(shown);
    const char digits[] = "0123456789ABCDEF";
    const unsigned char c = text[i++];
    shown += "\\x";
    shown += digits[c >> 4];
    shown += digits[c & 15];
  }
  flush(shown);
  return shown;
}

bool parseNumber(const char* text, int low, int high, int& out) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  // `!*text` refuses an empty text and `*end` refuses trailing characters. The range is checked on
  // the long, before it is narrowed to int.
  if (!*text || *end || value < low || value > high) return false;
  out = int(value);
  return true;
}

bool putPath(char16_t* field, const std::string& path) {
  std::error_code ignored;
  const fs::path absolute = fs::absolute(pathOf(path), ignored);
  // If fs::absolute fails, the result is empty and the command-line text is stored as given.
  const std::u8string text = absolute.empty() ? std::u8string(path.begin(), path.end()) : absolute.u8string();
  return putText(field, kPathUnits, std::string(text.begin(), text.end()));
}

std::string outputRefusal(const std::filesystem::path& output, bool force, bool* existing) {
  const NameState state = nameState(output);
  // `existing` is set before either refusal, so a caller learns what is there even when the job
  // may go on.
  if (existing) *existing = state == NameState::RegularFile;
  if (state == NameState::Other) return shownPath(output) + " is not a regular file; only a regular file is ever replaced";
  if (state == NameState::RegularFile && !force) return shownPath(output) + " exists; use --force to replace it";
  return {};
}

}  // namespace plenvok::cli
