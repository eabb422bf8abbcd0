// What the pages share with the program and with one another. The
// application object fills it at start-up and hands it to the pages, which
// see nothing else of the application.
#pragma once
#include <string>
#include <vector>

#include "library_entries.h"

namespace plenvok::app {

struct SharedState {
  // The bound library entries.
  LibraryEntries libraries;
  // The start-up's log lines, with which the Encode and the Decode page's
  // message lists begin.
  std::vector<std::wstring> encoderLog;
  std::vector<std::wstring> decoderLog;
  // The file last used as a target on any page (the one to rebuild); empty
  // until a page offers one.
  std::wstring lastTargetPath;

  // A page offers its target path to the others; an empty text is not taken.
  void publishTargetPath(const std::wstring& text) {
    if (!text.empty()) lastTargetPath = text;
  }
};

}  // namespace plenvok::app
