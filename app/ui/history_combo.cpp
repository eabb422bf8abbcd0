/*
 * Keeps a combo box's list in the program profile. loadEntries fills the list from numbered values
 * and restores the last text. pushEntry moves a text to the top without duplicates, and
 * storeEntries writes the list back and removes stale numbered values. The owner hands
 * CBN_EDITUPDATE and CBN_DROPDOWN on through onReflectedCommand, and a subclass of the combo's
 * edit field sees each key first so that deleting keys can disarm completion. storeEntries does
 * nothing until loadEntries has set the section.
 */
#include "ui/history_combo.h"

#include <commctrl.h>

#include <algorithm>

#include "ui/dialog_controls.h"
#include "ui/profile.h"

namespace plenvok::ui {

namespace {

constexpr wchar_t kSection[] = L"Combos";
// Indices above the current history are cleaned up to this bound.
constexpr int kLastCleanedIndex = 999;

std::wstring trimSpaces(const std::wstring& text) {
  const size_t first = text.find_first_not_of(L' ');
  // Only plain spaces are trimmed; tabs and other blanks stay in the entry.
  if (first == std::wstring::npos) return {};
  const size_t last = text.find_last_not_of(L' ');
  return text.substr(first, last - first + 1);
}

}  // namespace

HistoryCombo::~HistoryCombo() {
  // The subclass holds this object's address, so it must go before the object does.
  if (edit_) RemoveWindowSubclass(edit_, editSubclassProc, 0);
}

void HistoryCombo::attach(HWND combo) {
  // Attaching again first drops the subclass of the previous edit field.
  if (edit_) RemoveWindowSubclass(edit_, editSubclassProc, 0);
  combo_ = combo;
  edit_ = nullptr;
  COMBOBOXINFO info{};
  info.cbSize = sizeof info;
  if (combo_ && GetComboBoxInfo(combo_, &info)) edit_ = info.hwndItem;
  if (edit_) SetWindowSubclass(edit_, editSubclassProc, 0, reinterpret_cast<DWORD_PTR>(this));
}

std::wstring HistoryCombo::entryName(int index) const { return keyPrefix + std::to_wstring(index); }

// With the prefix "DeltaFilePath_" and no current-item key, the last text is stored under
// "DeltaFilePath_" itself.
std::wstring HistoryCombo::lastTextName() const { return currentItemKey.empty() ? keyPrefix : currentItemKey; }

std::vector<std::wstring> HistoryCombo::entries() const {
  std::vector<std::wstring> result;
  const LRESULT count = SendMessageW(combo_, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    const LRESULT length = SendMessageW(combo_, CB_GETLBTEXTLEN, i, 0);
    std::wstring entry(length > 0 ? static_cast<size_t>(length) + 1 : 1, L'\0');
    const LRESULT copied = SendMessageW(combo_, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(entry.data()));
    entry.resize(copied > 0 ? static_cast<size_t>(copied) : 0);
    result.push_back(entry);
  }
  return result;
}

std::wstring HistoryCombo::text() const { return windowText(combo_); }

std::wstring HistoryCombo::loadEntries(const std::wstring& prefix) {
  SendMessageW(combo_, CB_RESETCONTENT, 0, 0);
  section = kSection;
  keyPrefix = prefix;
  currentItemKey.clear();
  // Loading resets currentItemKey and restoreLastCurrent, so values set before this call do not
  // survive it.
  restoreLastCurrent = 1;

  const Profile& profile = programProfile();
  for (int n = 0; n < maxHistoryItems; ++n) {
    const std::wstring entry = profile.getString(section, entryName(n));
    // The first missing or empty value ends the list, which is why entries are numbered without
    // gaps.
    if (entry.empty()) break;
    SendMessageW(combo_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.c_str()));  // placed by the sort style
  }

  std::wstring lastText;
  if (restoreLastCurrent) {
    lastText = profile.getString(section, lastTextName());
    if (!lastText.empty()) {
      const LRESULT found = SendMessageW(combo_, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                         reinterpret_cast<LPARAM>(lastText.c_str()));
      if (found != CB_ERR)
        SendMessageW(combo_, CB_SETCURSEL, found, 0);
      else if ((GetWindowLongPtrW(combo_, GWL_STYLE) & 0x3) == CBS_DROPDOWN)
        SetWindowTextW(combo_, lastText.c_str());
    }
  }
  return lastText;
}

int HistoryCombo::pushEntry(const std::wstring& text) {
  const std::wstring entry = trimSpaces(text);
  if (entry.empty()) return -1;  // a blank entry would end the stored list early
  // CB_INSERTSTRING ignores the sort style, so the entry really lands at index 0.
  SendMessageW(combo_, CB_INSERTSTRING, 0, reinterpret_cast<LPARAM>(entry.c_str()));
  const LRESULT duplicate =
      SendMessageW(combo_, CB_FINDSTRINGEXACT, 0, reinterpret_cast<LPARAM>(entry.c_str()));  // searches after 0
  // The search starts after index 0 and wraps around, so it returns 0 only when no other equal
  // entry exists. With ["b","a"], pushing "A" gives ["A","b","a"], the search finds 2, and that
  // entry is deleted.
  if (duplicate != CB_ERR && duplicate != 0) SendMessageW(combo_, CB_DELETESTRING, duplicate, 0);
  // Entries beyond maxHistoryItems are cut from the bottom, one at a time.
  while (SendMessageW(combo_, CB_GETCOUNT, 0, 0) > maxHistoryItems)
    SendMessageW(combo_, CB_DELETESTRING, maxHistoryItems, 0);
  SendMessageW(combo_, CB_SETCURSEL, 0, 0);
  return 0;
}

void HistoryCombo::storeEntries() {
  if (section.empty()) return;
  const std::wstring current = text();
  if (!current.empty()) pushEntry(current);

  const Profile& profile = programProfile();
  const std::vector<std::wstring> list = entries();
  const int n = std::min(static_cast<int>(list.size()), maxHistoryItems + 1);
  for (int i = 0; i < n; ++i) profile.writeString(section, entryName(i), list[static_cast<size_t>(i)]);
  // This removes values left from an earlier, longer list. It stops at the first missing one,
  // because stored numbering has no gaps, and never looks past index 999.
  for (int i = n; i <= kLastCleanedIndex; ++i) {
    if (profile.getString(section, entryName(i)).empty()) break;
    profile.deleteValue(section, entryName(i));
  }
  if (restoreLastCurrent) profile.writeString(section, lastTextName(), text());
}

bool HistoryCombo::onReflectedCommand(UINT notificationCode) {
  switch (notificationCode) {
    case CBN_EDITUPDATE:
      onEditUpdate();
      // Every notification returns false, so the owning page always handles it as well.
      return false;  // the page may still want to know about the edit
    case CBN_DROPDOWN:
      onDropDown();
      return false;
    default:
      return false;
  }
}

void HistoryCombo::onEditUpdate() {
  if (!autoComplete || !autoCompleteArmed) return;
  const std::wstring typed = text();
  if (typed.empty()) return;
  const int length = static_cast<int>(typed.size());
  DWORD start = 0, end = 0;
  const bool selectionKnown =
      SendMessageW(combo_, CB_GETEDITSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end)) != CB_ERR;

  // CB_SELECTSTRING picks the first item that starts with the typed text (ignoring case) and puts
  // it in the edit field. With no match, the typed text and its selection are put back.
  if (SendMessageW(combo_, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(typed.c_str())) ==
      CB_ERR) {
    SetWindowTextW(combo_, typed.c_str());
    if (selectionKnown) SendMessageW(combo_, CB_SETEDITSEL, 0, MAKELPARAM(start, end));
  }
  // When the caret was inside the typed text, the user's selection stays. Otherwise the completed
  // tail is selected, so further typing replaces it: typing "C:\te" against "C:\temp" selects
  // "mp".
  if (selectionKnown && static_cast<int>(end) < length)
    SendMessageW(combo_, CB_SETEDITSEL, 0, MAKELPARAM(start, end));
  else
    SendMessageW(combo_, CB_SETEDITSEL, 0, MAKELPARAM(length, -1));
}

void HistoryCombo::onDropDown() {
  HDC dc = GetDC(combo_);
  // Each entry is measured in the combo's own font; the previous font is put back before the DC is
  // released.
  HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(combo_, WM_GETFONT, 0, 0)));
  int widest = 0;
  for (const std::wstring& entry : entries()) {
    SIZE size{};
    GetTextExtentPoint32W(dc, entry.c_str(), static_cast<int>(entry.size()), &size);
    widest = std::max(widest, static_cast<int>(size.cx));
  }
  SelectObject(dc, previous);
  ReleaseDC(combo_, dc);
  // The scroll bar's width is added so that a scrolling list does not cover the end of the longest
  // entry.
  SendMessageW(combo_, CB_SETDROPPEDWIDTH, widest + GetSystemMetrics(SM_CXVSCROLL), 0);
}

void HistoryCombo::preTranslateKey(UINT message, WPARAM key) {
  if (!autoComplete || message != WM_KEYDOWN) return;
  // Delete and Backspace disarm completion, so removed text is not completed again at once; any
  // other key re-arms it.
  autoCompleteArmed = (key == VK_DELETE || key == VK_BACK) ? 0 : 1;
}

LRESULT CALLBACK HistoryCombo::editSubclassProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                                 DWORD_PTR self) {
  // `self` is the HistoryCombo that attach registered with the subclass.
  if (message == WM_KEYDOWN) reinterpret_cast<HistoryCombo*>(self)->preTranslateKey(message, wParam);
  return DefSubclassProc(edit, message, wParam, lParam);
}

}  // namespace plenvok::ui
