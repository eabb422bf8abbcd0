/*
 * Builds the name generators that NewFile searches walk through, and holds the test hook that
 * place() consults.
 */
#include "file_replace.h"

#include <string>

namespace plenvok {

namespace file_replace_detail {
PlaceHook placeHook = nullptr;
}

NameFor numberedNames(const NativePath& path, const char* suffix) {
  NativePath::String base = path.native();
  // The suffix is widened one char at a time, so only plain ASCII survives unchanged.
  for (const char* c = suffix; *c; ++c) base += NativePath::Char(*c);
  return [base](unsigned n) {
    if (n == 0) return NativePath(base);
    // std::to_string is plain code; std::to_wstring would bring a printf along.
    const std::string digits = std::to_string(n);
    // For a base of a.tmp, n = 0 gives a.tmp and n = 3 gives a.tmp3.
    return NativePath(base + NativePath::String(digits.begin(), digits.end()));
  };
}

NameFor onlyName(const NativePath& path) {
  // Any n above 0 returns an empty path, which ends the search after the first try.
  return [path](unsigned n) { return n == 0 ? path : NativePath(); };
}

void setPlaceHookForTests(PlaceHook hook) { file_replace_detail::placeHook = hook; }

}  // namespace plenvok
