/*
 * Checks and compares the relative paths a set stores. checkSetPath converts a path to UTF-16 with
 * the strict decoder toUtf16, then walks it component by component and returns the first rule it
 * finds broken. pathKey maps each unit through upperCase so that paths can be ordered and matched
 * without regard to case. parentOf and joinPath split a path and place it under a folder.
 */
#include "patch_set_paths.h"

#include "text.h"

namespace plenvok::patch_set {
namespace {

bool isBidiControl(char16_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// Pairs where the upper case letter has the even code and the lower case the
// odd one, or the other way round.
bool inPairs(char16_t c, char16_t first, char16_t last) { return c >= first && c <= last; }

}  // namespace

// Uses a fixed set of ranges and offsets rather than a full case table. ASCII and Latin-1 letters
// move down by 0x20, paired ranges map a code to its neighbour, and other ranges move by a
// constant. Units outside every range map to themselves.
char16_t upperCase(char16_t c) {
  if (c < 0x80) return c >= u'a' && c <= u'z' ? char16_t(c - 0x20) : c;
  if (c == 0xB5) return 0x39C;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return char16_t(c - 0x20);
  if (c == 0xFF) return 0x178;
  if (c == 0x131) return u'I';
  if (c == 0x17F) return u'S';
  // In these ranges the upper case has the even code: 0x101 becomes 0x100, while 0x100 stays as it
  // is.
  if ((inPairs(c, 0x100, 0x12F) || inPairs(c, 0x132, 0x137) || inPairs(c, 0x14A, 0x177) ||
       inPairs(c, 0x460, 0x481) || inPairs(c, 0x48A, 0x4BF) || inPairs(c, 0x4D0, 0x52F) ||
       inPairs(c, 0x1E00, 0x1E95) || inPairs(c, 0x1EA0, 0x1EFF)) &&
      (c & 1))
    return char16_t(c - 1);
  // Here the order is reversed and the even code is lower case, so 0x13A becomes 0x139.
  if ((inPairs(c, 0x139, 0x148) || inPairs(c, 0x179, 0x17E) || inPairs(c, 0x4C1, 0x4CE)) && !(c & 1))
    return char16_t(c - 1);
  if (c == 0x3AC) return 0x386;
  if (c >= 0x3AD && c <= 0x3AF) return char16_t(c - 0x25);
  if (c == 0x3C2) return 0x3A3;
  if ((c >= 0x3B1 && c <= 0x3C1) || (c >= 0x3C3 && c <= 0x3CB)) return char16_t(c - 0x20);
  if (c == 0x3CC) return 0x38C;
  if (c == 0x3CD || c == 0x3CE) return char16_t(c - 0x3F);
  if (c >= 0x430 && c <= 0x44F) return char16_t(c - 0x20);
  if (c >= 0x450 && c <= 0x45F) return char16_t(c - 0x50);
  if (c == 0x4CF) return 0x4C0;
  if (c >= 0x561 && c <= 0x586) return char16_t(c - 0x30);
  if (c >= 0xFF41 && c <= 0xFF5A) return char16_t(c - 0x20);
  return c;
}

bool toUtf16(std::string_view utf8, std::u16string& out) {
  out.clear();
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const uint8_t b = uint8_t(utf8[i]);
    uint32_t cp;
    size_t extra;
    // Lead bytes 0xC0 and 0xC1 and those from 0xF5 up are refused at once, since they can only
    // begin overlong forms or code points beyond U+10FFFF. A stray continuation byte also ends up
    // in the final else.
    if (b < 0x80) cp = b, extra = 0;
    else if (b >= 0xC2 && b < 0xE0) cp = b & 0x1F, extra = 1;
    else if (b >= 0xE0 && b < 0xF0) cp = b & 0x0F, extra = 2;
    else if (b >= 0xF0 && b < 0xF5) cp = b & 0x07, extra = 3;
    else return false;
    // The remaining input must hold all the continuation bytes of this sequence.
    if (utf8.size() - i <= extra) return false;
    for (size_t k = 1; k <= extra; ++k) {
      const uint8_t next = uint8_t(utf8[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      cp = cp << 6 | (next & 0x3F);
    }
    // Overlong forms, surrogates and code points beyond Unicode.
    if ((extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) || (cp >= 0xD800 && cp < 0xE000) || cp > 0x10FFFF)
      return false;
    // Code points above the basic plane become a surrogate pair. For U+1F600, subtracting 0x10000
    // gives 0xF600; its top ten bits, 0x3D, give 0xD83D and its low ten bits, 0x200, give 0xDE00.
    if (cp >= 0x10000) {
      out += char16_t(0xD800 + ((cp - 0x10000) >> 10));
      out += char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += char16_t(cp);
    }
    i += extra + 1;
  }
  return true;
}

std::string toUtf8(std::u16string_view text) { return utf8Of(text); }

PathProblem checkSetPath(std::string_view utf8) {
  if (utf8.empty()) return PathProblem::Empty;
  std::u16string text;
  if (!toUtf16(utf8, text)) return PathProblem::NotUtf8;
  if (text.size() > kMaxPathUnits) return PathProblem::TooLong;
  size_t depth = 0;
  // The bound includes text.size(), so a trailing '/' yields a final empty component, which is
  // then refused.
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find(u'/', start);
    if (end == std::u16string::npos) end = text.size();
    const std::u16string_view name(text.data() + start, end - start);
    if (++depth > kMaxDepth) return PathProblem::TooLong;
    if (name.empty()) return PathProblem::EmptyComponent;
    if (name == u"." || name == u"..") return PathProblem::DotComponent;
    if (name.size() > kMaxComponentUnits) return PathProblem::ComponentTooLong;
    for (char16_t c : name) {
      if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return PathProblem::ControlCharacter;
      if (isBidiControl(c)) return PathProblem::BidiControl;
    }
    if (name.back() == u'.' || name.back() == u' ') return PathProblem::TrailingDotOrSpace;
    // What is left for the file-name rule the installers already apply:
    // forbidden characters and device names.
    if (!isPlainFileName(name)) {
      for (char16_t c : name)
        if (std::u16string_view(u"\\:*?\"<>|").find(c) != std::u16string_view::npos)
          return PathProblem::ForbiddenCharacter;
      return PathProblem::DeviceName;
    }
    // Only the first component is compared with the work folder's name, without regard to case, so
    // '.Plenvok/x' is refused while 'docs/.plenvok' passes this check.
    if (depth == 1) {
      std::u16string key;
      for (char16_t c : name) key += upperCase(c);
      if (key == u".PLENVOK") return PathProblem::WorkFolder;
    }
    start = end + 1;
  }
  return PathProblem::None;
}

const char* pathProblemText(PathProblem problem) {
  switch (problem) {
    case PathProblem::None: return "a valid path";
    case PathProblem::Empty: return "an empty path";
    case PathProblem::NotUtf8: return "not valid UTF-8";
    case PathProblem::TooLong: return "too long or too deep";
    case PathProblem::EmptyComponent: return "an empty name between separators (or a leading or trailing '/')";
    case PathProblem::DotComponent: return "a '.' or '..' component";
    case PathProblem::ComponentTooLong: return "a name longer than 255 characters";
    case PathProblem::ForbiddenCharacter: return "a character Windows forbids in names (\\ : * ? \" < > |)";
    case PathProblem::ControlCharacter: return "a control character";
    case PathProblem::BidiControl: return "a bidirectional control character";
    case PathProblem::TrailingDotOrSpace: return "a name ending in a dot or a space";
    case PathProblem::DeviceName: return "a device name (CON, NUL, COM1, ...)";
    case PathProblem::WorkFolder: return "inside the folder .plenvok, which updates keep for themselves";
  }
  return "an invalid path";
}

std::u16string pathKey(std::string_view utf8) {
  std::u16string text;
  toUtf16(utf8, text);
  for (char16_t& c : text) c = upperCase(c);
  return text;
}

bool keyLess(std::string_view a, std::string_view b) { return pathKey(a) < pathKey(b); }

// 'a/b/c' gives 'a/b', and 'top' gives an empty view.
std::string_view parentOf(std::string_view path) {
  const size_t cut = path.rfind('/');
  return cut == std::string_view::npos ? std::string_view() : path.substr(0, cut);
}

NativePath joinPath(const NativePath& root, std::string_view relative) {
#ifdef _WIN32
  std::u16string text;
  toUtf16(relative, text);
  // On Windows the path is converted to UTF-16 and each '/' is turned into '\'; elsewhere the
  // UTF-8 bytes are passed on as they are.
  for (char16_t& c : text)
    if (c == u'/') c = u'\\';
  return root / toPath(text);
#else
  return root / NativePath(std::string(relative));
#endif
}

}  // namespace plenvok::patch_set
