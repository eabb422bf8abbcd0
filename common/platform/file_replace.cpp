#include "file_replace.h"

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

}  // namespace plenvok
