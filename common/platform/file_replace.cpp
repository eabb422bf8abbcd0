#include "file_replace.h"

#include <string>

#include "file_replace_native.h"

namespace plenvok {

NativePath createUniqueFile(const std::function<NativePath(unsigned n)>& nameFor) {
  for (unsigned n = 0; n < kMaxNameTries; ++n) {
    NativePath candidate = nameFor(n);
    switch (native_replace::createNew(candidate)) {
      case native_replace::Created: return candidate;
      case native_replace::Exists: continue;
      case native_replace::Failed: return {};
    }
  }
  return {};
}

NativePath createFileBeside(const NativePath& file, const char* suffix) {
  NativePath::String base = file.native();
  for (const char* c = suffix; *c; ++c) base.push_back(NativePath::Char(*c));
  return createUniqueFile([&](unsigned n) {
    NativePath::String name = base;
    if (n)
      for (const char digit : std::to_string(n)) name.push_back(NativePath::Char(digit));
    return NativePath(name);
  });
}

}  // namespace plenvok
