// CAboutDlgPropertyPage: the About page. Shows the component versions of the
// two libraries the program runs with, partner pictures and contact links.
#pragma once
#include <array>
#include <string>

#include "engine_entries.h"
#include "ui/tooltip_ctrl.h"
#include "ui/property_page.h"

class CPlenvokApp;

// The five lines of one library's version list; all empty when the library
// has no version entry. libraryName is "Encode" or "Decode".
// bitness is the library's build width code (0x32, 0x64; 0 when unknown).
std::array<std::wstring, 5> versionLines(const wchar_t* libraryName, engine::GetVersionsFn getVersions, int bitness);

class CAboutDlgPropertyPage : public ui::PropertyPage {
 public:
  explicit CAboutDlgPropertyPage(CPlenvokApp& app);
  ~CAboutDlgPropertyPage() override;

 protected:
  BOOL onInitDialog() override;
  bool preTranslateMessage(MSG& message) override;

 private:
  void fillVersionList(int listId, const std::array<std::wstring, 5>& lines);

  CPlenvokApp& app_;
  CMyToolTipCtrl toolTip_;
  HFONT headingFont_ = nullptr;
};
