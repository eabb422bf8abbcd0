// AboutPage: the About page. Shows the component versions of the
// two libraries the program runs with, partner pictures and contact links.
#pragma once
#include <array>
#include <string>

#include "library_entries.h"
#include "ui/tool_tip.h"
#include "ui/property_page.h"

namespace plenvok::app {

// The five lines of one library's version list; all empty when the library
// has no version entry. libraryName is "Encode" or "Decode".
// bitness is the library's build width code (0x32, 0x64; 0 when unknown).
std::array<std::wstring, 5> versionLines(const wchar_t* libraryName, GetVersionsFn getVersions, int bitness);

class AboutPage : public ui::PropertyPage {
 public:
  explicit AboutPage(const LibraryEntries& libraries);
  ~AboutPage() override;

 protected:
  BOOL onInitDialog() override;
  bool preTranslateMessage(MSG& message) override;

 private:
  void fillVersionList(int listId, const std::array<std::wstring, 5>& lines);

  const LibraryEntries& libraries_;
  ui::ToolTip toolTip_;
  HFONT headingFont_ = nullptr;
};

}  // namespace plenvok::app
