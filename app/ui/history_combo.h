// HistoryCombo: an editable path combo box that remembers recently used
// paths in the program's registry profile (section "Combos"), restores the
// text it showed last, completes typed text from its list and widens its
// drop-down list to fit the longest entry.
//
// Values below the section, for a key prefix such as "DeltaFilePath_":
//   DeltaFilePath_0, _1, ...   the entries, numbered without gaps
//   DeltaFilePath_             the text the combo showed when last saved
// Combos with the same prefix share one history.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "ui/property_page.h"

namespace plenvok::ui {

class HistoryCombo : public CommandReflector {
 public:
  HistoryCombo() = default;
  ~HistoryCombo() override;
  HistoryCombo(const HistoryCombo&) = delete;
  HistoryCombo& operator=(const HistoryCombo&) = delete;

  // Takes over a combo box of a dialog (styles drop-down, auto h-scroll, sorted).
  void attach(HWND combo);
  HWND hwnd() const { return combo_; }

  // Loads the history and the last text; returns the last text.
  std::wstring loadEntries(const std::wstring& prefix);
  // Writes the history and the last text (nothing before the first load).
  void storeEntries();
  // Adds a path at the top, dropping an equal one (ignoring case) and the
  // entries beyond the limit; returns its index, or -1 for a blank text.
  int pushEntry(const std::wstring& text);

  std::vector<std::wstring> entries() const;
  std::wstring text() const;

  // Notifications the owning dialog hands back (CBN_EDITUPDATE, CBN_DROPDOWN).
  HWND reflectorWindow() const override { return combo_; }
  bool onReflectedCommand(UINT notificationCode) override;
  void onEditUpdate();
  void onDropDown();
  // Key handling before the edit field sees the key.
  void preTranslateKey(UINT message, WPARAM key);

  std::wstring section;
  std::wstring keyPrefix;
  std::wstring currentItemKey;
  int userEdited = 0;
  int restoreLastCurrent = 1;
  int autoComplete = 1;
  int autoCompleteArmed = 1;
  int maxHistoryItems = 15;
  int allowSortStyle = 1;

 private:
  static LRESULT CALLBACK editSubclassProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                           DWORD_PTR self);
  std::wstring entryName(int index) const;
  std::wstring lastTextName() const;

  HWND combo_ = nullptr;
  HWND edit_ = nullptr;
};

}  // namespace plenvok::ui
