/*
 * Helpers for UTF-16 text: reading and writing NUL-terminated fixed-size fields, judging whether a
 * name read from a file is a plain file name, escaping units that could mislead a display, and
 * converting to single-byte, UTF-8 and platform path forms. isPlainFileName and escapeControls
 * share the private tests for control, bidirectional formatting and lone surrogate units, so both
 * treat the same units as unsafe. No function keeps state between calls.
 */
#include "text.h"

#include <algorithm>
#include <cstdint>
#ifndef _WIN32
#include <filesystem>
#endif

namespace plenvok {

size_t fieldLength(const char16_t* field, size_t capacity) {
  size_t n = 0;
  while (n < capacity && field[n] != 0) ++n;
  return n;
}

bool readField(const char16_t* field, size_t capacity, std::u16string& out) {
  const size_t n = fieldLength(field, capacity);
  // A field filled to capacity with no zero is refused rather than read past its end: capacity 4
  // holding "abcd" gives n = 4 and false.
  if (n == capacity) return false;
  out.assign(field, n);
  return true;
}

bool writeField(char16_t* field, size_t capacity, std::u16string_view text) {
  if (capacity == 0) return false;
  // One unit is kept for the terminator: with capacity 4 and text "abcd", n is 3, "abc" is copied,
  // and false is returned since 3 differs from 4.
  const size_t n = std::min(text.size(), capacity - 1);
  std::copy_n(text.data(), n, field);
  // Zeroing the whole tail, not just one unit, leaves nothing of an earlier, longer value after
  // the text.
  std::fill(field + n, field + capacity, u'\0');
  return n == text.size();
}

std::u16string_view fileNameOf(std::u16string_view path) {
  // The colon counts as a separator so that a drive-relative path such as D:name yields name; with
  // no separator the whole path is returned.
  const size_t cut = path.find_last_of(u"\\/:");
  return cut == std::u16string_view::npos ? path : path.substr(cut + 1);
}

namespace {

// ASCII-only upper-casing, so the device names it is compared with must be written in upper-case
// ASCII.
char16_t upper(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - u'a' + u'A') : c; }

bool equalsUpper(std::u16string_view text, std::u16string_view upperText) {
  if (text.size() != upperText.size()) return false;
  for (size_t i = 0; i < text.size(); ++i)
    if (upper(text[i]) != upperText[i]) return false;
  return true;
}

// CON, PRN, AUX, NUL, COM0-9, LPT0-9 (also with superscript digits), CONIN$, CONOUT$.
bool isDeviceName(std::u16string_view stem) {
  while (!stem.empty() && (stem.back() == u' ' || stem.back() == u'.')) stem.remove_suffix(1);
  // The stem has been trimmed of trailing spaces and dots first, so "nul. " matches NUL.
  for (std::u16string_view device : {u"CON", u"PRN", u"AUX", u"NUL", u"CONIN$", u"CONOUT$"})
    if (equalsUpper(stem, device)) return true;
  // The numbered devices are exactly four units, three letters and a digit, where superscript one,
  // two and three count as digits; "COM10" is not a device.
  if (stem.size() != 4) return false;
  const char16_t digit = stem[3];
  const bool isDigit = (digit >= u'0' && digit <= u'9') || digit == u'\u00B9' || digit == u'\u00B2' ||
                       digit == u'\u00B3';
  return isDigit && (equalsUpper(stem.substr(0, 3), u"COM") || equalsUpper(stem.substr(0, 3), u"LPT"));
}

bool isControl(char16_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

// The characters that reorder how text around them is shown.
bool isBidiFormatting(char16_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// Whether the unit at `i` is half of a surrogate pair with nothing to pair.
bool isLoneSurrogate(std::u16string_view text, size_t i) {
  const char16_t c = text[i];
  // A high surrogate needs a low one right after it; a low surrogate needs a high one right before
  // it.
  if (c >= 0xD800 && c < 0xDC00) return i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] >= 0xE000;
  if (c >= 0xDC00 && c < 0xE000) return i == 0 || text[i - 1] < 0xD800 || text[i - 1] >= 0xDC00;
  return false;
}

}  // namespace

bool isPlainFileName(std::u16string_view name) {
  if (name.empty() || name.size() > 255 || name == u"." || name == u"..") return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const char16_t c = name[i];
    if (isControl(c) || isBidiFormatting(c) || isLoneSurrogate(name, i) ||
        std::u16string_view(u"\\/:*?\"<>|").find(c) != std::u16string_view::npos)
      return false;
  }
  if (name.back() == u'.' || name.back() == u' ') return false;
  // Only the part before the first dot is tested, so "con.txt" is refused as well as "CON"; with
  // no dot the whole name is tested.
  return !isDeviceName(name.substr(0, name.find(u'.')));
}

std::u16string escapeControls(std::u16string_view text) {
  const char16_t digits[] = u"0123456789ABCDEF";
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    // Every control unit is below 0x100, so two hex digits suffice: a tab (0x09) becomes \x09.
    if (isControl(c)) {
      out += u"\\x";
      out += digits[c >> 4];
      out += digits[c & 15];
    } else if (isBidiFormatting(c) || isLoneSurrogate(text, i)) {
      out += u"\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += digits[(c >> shift) & 15];
    } else {
      out += c;
    }
  }
  return out;
}

std::string narrowForm(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  // Every unit at or above 0x100 collapses to '?', so distinct texts can share one narrow form.
  for (char16_t unit : text) out.push_back(unit < 0x100 ? static_cast<char>(unit) : '?');
  return out;
}

std::string utf8Of(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    // A valid pair becomes one code point: D83D then DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
    // 0x1F600, written in four bytes.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (uint32_t(text[i + 1]) - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;  // a lone surrogate has no UTF-8 form
    }
    // Byte count by range: below 0x80 one, below 0x800 two, below 0x10000 three, else four; 0xE9
    // becomes C3 A9.
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// On Windows a path holds UTF-16 already: copying the units avoids the
// library's converters, which would pull its whole locale machinery into
// every program (the installer program among them). Elsewhere the standard
// library converts to and from UTF-8.
NativePath toPath(std::u16string_view text) {
#ifdef _WIN32
  // A unit-by-unit copy keeps the text only when wchar_t is 16 bits wide, which this assertion
  // requires at compile time.
  static_assert(sizeof(wchar_t) == sizeof(char16_t));
  return NativePath(std::wstring(text.begin(), text.end()));
#else
  return NativePath(std::filesystem::path(std::u16string(text)));
#endif
}

std::u16string fromPath(const NativePath& path) {
#ifdef _WIN32
  const std::wstring& units = path.native();
  return std::u16string(units.begin(), units.end());
#else
  return std::filesystem::path(path).u16string();
#endif
}

}  // namespace plenvok
