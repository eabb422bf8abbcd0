// The history combo box: loading, pushing and storing its registry history,
// completion of typed text and the widened drop-down list.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "ui/history_combo.h"
#include "test_support.h"
#include "ui/profile.h"

namespace plenvok::app {

namespace {

using Entries = std::vector<std::wstring>;
// History value names are this prefix followed by an index, so entry 0 is DeltaFilePath_0; the
// bare prefix itself holds the last text.
const std::wstring kPrefix = L"DeltaFilePath_";

// A plain window holding one combo box and handing its notifications back to
// the combo object, as a page does.
class ComboHost {
 public:
  // The host window gets no WS_VISIBLE and stays hidden. The combo is a sorted drop-down with ID
  // 1004. Its pointer goes into GWLP_USERDATA only after both windows exist, so WM_COMMAND
  // messages that arrive earlier find null and are ignored.
  ComboHost() {
    static const ATOM windowClass = [] {
      WNDCLASSW c{};
      c.lpfnWndProc = proc;
      c.hInstance = GetModuleHandleW(nullptr);
      c.lpszClassName = L"HistoryComboTestHost";
      return RegisterClassW(&c);
    }();
    (void)windowClass;
    window_ = CreateWindowExW(0, L"HistoryComboTestHost", L"host", WS_OVERLAPPEDWINDOW, 10, 10, 500, 300,
                              nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    HWND comboWindow = CreateWindowExW(0, WC_COMBOBOXW, L"",
                                       WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWN |
                                           CBS_AUTOHSCROLL | CBS_SORT,
                                       10, 10, 200, 200, window_, reinterpret_cast<HMENU>(1004),
                                       GetModuleHandleW(nullptr), nullptr);
    // The font is set before attach, and the drop-down width test measures its text with this same
    // stock font.
    SendMessageW(comboWindow, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
    combo.attach(comboWindow);
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&combo));
  }
  ~ComboHost() { DestroyWindow(window_); }

  // Returns the edit child of the drop-down combo; typeInto needs it because keystrokes go to the
  // edit, not to the combo itself.
  HWND edit() const {
    COMBOBOXINFO info{};
    info.cbSize = sizeof info;
    GetComboBoxInfo(combo.hwnd(), &info);
    return info.hwndItem;
  }
  // CB_GETEDITSEL fills the start and end of the selection, which are packed as MAKELONG(start,
  // end) so tests can compare them with a single value such as MAKELONG(6, 22).
  DWORD selection() const {
    DWORD start = 0, end = 0;
    SendMessageW(combo.hwnd(), CB_GETEDITSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    return MAKELONG(start, end);
  }

  ui::HistoryCombo combo;

 private:
  // Only WM_COMMAND messages from the attached combo are forwarded, with the notification code
  // from HIWORD(wParam); every WM_COMMAND returns 0 whether or not it was forwarded.
  static LRESULT CALLBACK proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND) {
      auto* combo = reinterpret_cast<ui::HistoryCombo*>(GetWindowLongPtrW(window, GWLP_USERDATA));
      if (combo && reinterpret_cast<HWND>(lParam) == combo->hwnd()) combo->onReflectedCommand(HIWORD(wParam));
      return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
  }
  HWND window_ = nullptr;
};

void writeValue(const std::wstring& name, const std::wstring& value) {
  ui::programProfile().writeString(L"Combos", name, value);
}
std::wstring readValue(const std::wstring& name) { return ui::programProfile().getString(L"Combos", name); }
// Tells a value that is absent from one that is present but empty; it also returns false when the
// section key cannot be opened, because RegOpenKeyExW then returns a nonzero error.
bool valueExists(const std::wstring& name) {
  HKEY key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, ui::programProfile().sectionPath(L"Combos").c_str(), 0, KEY_QUERY_VALUE, &key))
    return false;
  const bool exists = RegQueryValueExW(key, name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
  RegCloseKey(key);
  return exists;
}
std::wstring entryName(int i) { return kPrefix + std::to_wstring(i); }

class HistoryComboTest : public ::testing::Test {
 protected:
  // Each test starts from a fresh Combos section, so values written by earlier tests never reach
  // loadEntries.
  void SetUp() override { useFreshProfile(L"Combos"); }
};

}  // namespace

// Pins the key path under HKEY_CURRENT_USER that valueExists opens directly.
TEST_F(HistoryComboTest, LivesUnderTheProductKeyOfTheCurrentUser) {
  EXPECT_EQ(ui::programProfile().sectionPath(L"Combos"),
            L"Software\\Kestrawn\\Plenvok\u2122 v2.55.107.2190\\app_tests\\Combos");
}

// Indices 0 to 2 are loaded, the empty value at 3 stops reading, so 4 is never seen. The bare
// prefix holds the last text, returned by loadEntries. CBS_SORT orders "C:\a.bin" first, ignoring
// case.
TEST_F(HistoryComboTest, LoadsSortedEntriesUpToTheFirstEmptyValue) {
  writeValue(entryName(0), L"c:\\b.bin");
  writeValue(entryName(1), L"C:\\a.bin");
  writeValue(entryName(2), L"c:\\c.bin");
  writeValue(entryName(3), L"");
  writeValue(entryName(4), L"c:\\hidden.bin");
  writeValue(kPrefix, L"C:\\A.BIN");
  ComboHost host;

  EXPECT_EQ(host.combo.loadEntries(kPrefix), L"C:\\A.BIN");
  EXPECT_EQ(host.combo.entries(), (Entries{L"C:\\a.bin", L"c:\\b.bin", L"c:\\c.bin"}));
  EXPECT_EQ(host.combo.section, L"Combos");
  EXPECT_EQ(host.combo.keyPrefix, kPrefix);
  // The last text matches an entry, ignoring case: that entry is selected.
  EXPECT_EQ(SendMessageW(host.combo.hwnd(), CB_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(host.combo.text(), L"C:\\a.bin");
}

TEST_F(HistoryComboTest, LastTextMissingFromTheListGoesIntoTheEditField) {
  writeValue(entryName(0), L"c:\\b.bin");
  writeValue(kPrefix, L"d:\\elsewhere.bin");
  ComboHost host;
  host.combo.loadEntries(kPrefix);
  EXPECT_EQ(host.combo.text(), L"d:\\elsewhere.bin");
  EXPECT_EQ(SendMessageW(host.combo.hwnd(), CB_GETCURSEL, 0, 0), CB_ERR);
}

// Twenty values are written, but only the first fifteen are loaded.
TEST_F(HistoryComboTest, LoadsAtMostFifteenEntries) {
  for (int i = 0; i < 20; ++i) writeValue(entryName(i), L"c:\\f" + std::to_wstring(100 + i));
  ComboHost host;
  host.combo.loadEntries(kPrefix);
  EXPECT_EQ(host.combo.entries().size(), 15u);
}

// The stored text is trimmed to "c:\data\a.bin". It matches C:\Data\A.bin ignoring case, so that
// entry is replaced by the new spelling on top instead of being added a second time. This leaves
// two entries, so index 2 must not exist after storing.
TEST_F(HistoryComboTest, StoringAPathThatDiffersOnlyInCaseKeepsOneEntryOnTop) {
  writeValue(entryName(0), L"C:\\Data\\A.bin");
  writeValue(entryName(1), L"C:\\Data\\B.bin");
  ComboHost host;
  host.combo.loadEntries(kPrefix);
  SetWindowTextW(host.combo.hwnd(), L"  c:\\data\\a.bin ");
  host.combo.storeEntries();

  EXPECT_EQ(host.combo.entries(), (Entries{L"c:\\data\\a.bin", L"C:\\Data\\B.bin"}));
  EXPECT_EQ(readValue(entryName(0)), L"c:\\data\\a.bin");
  EXPECT_EQ(readValue(entryName(1)), L"C:\\Data\\B.bin");
  EXPECT_FALSE(valueExists(entryName(2)));
  EXPECT_EQ(readValue(kPrefix), L"c:\\data\\a.bin");
}

// Fifteen of the twenty values load. A push then puts the new path on top and drops the bottom
// one. Storing writes indices 0 to 14 and deletes 15 to 19, but stops cleaning at the first
// missing index, 20, so 21 survives.
TEST_F(HistoryComboTest, ASixteenthPathPushesOutTheBottomAndOldIndicesAreCleaned) {
  // An older, longer history: indices 0 to 19, a gap at 20, one more at 21.
  for (int i = 0; i < 20; ++i) writeValue(entryName(i), L"c:\\f" + std::to_wstring(100 + i));
  writeValue(entryName(21), L"c:\\beyond-the-gap");
  ComboHost host;
  host.combo.loadEntries(kPrefix);
  const Entries loaded = host.combo.entries();
  ASSERT_EQ(loaded.size(), 15u);

  // pushEntry returns the index the entry landed at, 0 for the top.
  EXPECT_EQ(host.combo.pushEntry(L"c:\\new.bin"), 0);
  Entries expected{L"c:\\new.bin"};
  expected.insert(expected.end(), loaded.begin(), loaded.end() - 1);  // the bottom entry is gone
  EXPECT_EQ(host.combo.entries(), expected);

  host.combo.storeEntries();
  for (int i = 0; i < 15; ++i) EXPECT_EQ(readValue(entryName(i)), expected[static_cast<size_t>(i)]) << i;
  for (int i = 15; i < 20; ++i) EXPECT_FALSE(valueExists(entryName(i))) << i;
  EXPECT_EQ(readValue(entryName(21)), L"c:\\beyond-the-gap");  // past the first empty index
}

// Although the list is sorted on load (a before m), a pushed entry is placed at index 0 and
// selected, not sorted into place.
TEST_F(HistoryComboTest, PushedEntriesGoOnTopOfTheSortedList) {
  writeValue(entryName(0), L"c:\\m.bin");
  writeValue(entryName(1), L"c:\\a.bin");
  ComboHost host;
  host.combo.loadEntries(kPrefix);
  host.combo.pushEntry(L"c:\\z.bin");
  EXPECT_EQ(host.combo.entries(), (Entries{L"c:\\z.bin", L"c:\\a.bin", L"c:\\m.bin"}));
  EXPECT_EQ(SendMessageW(host.combo.hwnd(), CB_GETCURSEL, 0, 0), 0);
}

// Text that is only spaces is never stored by storeEntries, and pushEntry rejects it with -1.
TEST_F(HistoryComboTest, BlankTextIsNeverStoredAsAnEntry) {
  writeValue(entryName(0), L"c:\\a.bin");
  ComboHost host;
  host.combo.loadEntries(kPrefix);
  SetWindowTextW(host.combo.hwnd(), L"   ");
  host.combo.storeEntries();
  EXPECT_EQ(host.combo.pushEntry(L"  "), -1);
  EXPECT_EQ(readValue(entryName(0)), L"c:\\a.bin");
  EXPECT_FALSE(valueExists(entryName(1)));
}

// storeEntries writes nothing before loadEntries has set the section and keyPrefix, so neither an
// entry nor the last text appears.
TEST_F(HistoryComboTest, NothingIsStoredBeforeTheFirstLoad) {
  ComboHost host;
  SetWindowTextW(host.combo.hwnd(), L"c:\\a.bin");
  host.combo.storeEntries();
  EXPECT_FALSE(valueExists(entryName(0)));
  EXPECT_FALSE(valueExists(kPrefix));
}

// "C:\pro" matches "C:\Program Files\x.dll" ignoring case, and the edit takes the entry's own
// spelling. The six typed characters stay unselected and characters 6 to 22 (the entry is 22 long)
// are highlighted.
TEST_F(HistoryComboTest, TypingCompletesFromTheListAndBackspaceDoesNot) {
  writeValue(entryName(0), L"C:\\Program Files\\x.dll");
  writeValue(entryName(1), L"D:\\data\\y.bin");
  ComboHost host;
  host.combo.loadEntries(kPrefix);
  SetWindowTextW(host.combo.hwnd(), L"");

  typeInto(host.edit(), L"C:\\pro");
  EXPECT_EQ(host.combo.text(), L"C:\\Program Files\\x.dll");
  EXPECT_EQ(host.selection(), MAKELONG(6, 22));  // the completed tail is highlighted

  // The first backspace only removes the highlighted tail, leaving "C:\Pro", and disarms
  // completion; the second then deletes one character with no completion added back.
  typeInto(host.edit(), L"\b");  // removes the highlighted tail
  EXPECT_EQ(host.combo.text(), L"C:\\Pro");
  EXPECT_EQ(host.combo.autoCompleteArmed, 0);
  typeInto(host.edit(), L"\b");
  EXPECT_EQ(host.combo.text(), L"C:\\Pr");

  // Typing a character arms completion again, so the same entry is completed.
  typeInto(host.edit(), L"o");  // typing again completes again
  EXPECT_EQ(host.combo.text(), L"C:\\Program Files\\x.dll");
}

TEST_F(HistoryComboTest, TextWithoutMatchIsLeftAsTyped) {
  writeValue(entryName(0), L"C:\\Program Files\\x.dll");
  ComboHost host;
  host.combo.loadEntries(kPrefix);
  SetWindowTextW(host.combo.hwnd(), L"");
  typeInto(host.edit(), L"E:\\n");
  EXPECT_EQ(host.combo.text(), L"E:\\n");
  // With no match, the caret sits after the four typed characters with nothing selected.
  EXPECT_EQ(host.selection(), MAKELONG(4, 4));
}

// The dropped width is set on onDropDown to the pixel width of the longest entry plus one vertical
// scroll bar, here wider than the 200-pixel combo itself.
TEST_F(HistoryComboTest, DropDownIsWideEnoughForTheLongestEntry) {
  ComboHost host;
  host.combo.loadEntries(kPrefix);
  const std::wstring longPath = L"C:\\a very long folder name\\another very long folder name\\the file.bin";
  host.combo.pushEntry(longPath);
  host.combo.onDropDown();
  const LRESULT width = SendMessageW(host.combo.hwnd(), CB_GETDROPPEDWIDTH, 0, 0);
  HDC dc = GetDC(host.combo.hwnd());
  HGDIOBJ previous = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  SIZE text{};
  GetTextExtentPoint32W(dc, longPath.c_str(), static_cast<int>(longPath.size()), &text);
  SelectObject(dc, previous);
  ReleaseDC(host.combo.hwnd(), dc);
  EXPECT_EQ(width, text.cx + GetSystemMetrics(SM_CXVSCROLL));
  EXPECT_GT(width, 200);
}

}  // namespace plenvok::app
