/*
 * Reads and writes the text of dialog controls, loads string resources, lists a list box's lines
 * and derives names from the running program's path. Each text read sizes its buffer from the
 * length the control reports, plus one for the terminator, and then trims it to the count actually
 * copied.
 */
#include "ui/dialog_controls.h"

namespace plenvok::ui {

std::wstring windowText(HWND window) {
  if (!window) return {};
  const int length = GetWindowTextLengthW(window);
  // One extra character is needed because GetWindowTextW counts the terminator in the buffer size
  // it is given.
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  const int copied = GetWindowTextW(window, text.data(), length + 1);
  // Trimming to the copied count keeps the result right if the text got shorter between the two
  // calls; a failed copy (0) gives an empty string.
  text.resize(copied > 0 ? static_cast<size_t>(copied) : 0);
  return text;
}

std::wstring itemText(HWND dialog, int id) { return windowText(GetDlgItem(dialog, id)); }

void setItemText(HWND dialog, int id, const std::wstring& text) { SetDlgItemTextW(dialog, id, text.c_str()); }

std::wstring loadString(UINT id) {
  const wchar_t* resource = nullptr;
  // With a zero buffer size LoadString hands out a pointer into the resource itself.
  const int length = LoadStringW(GetModuleHandleW(nullptr), id, reinterpret_cast<LPWSTR>(&resource), 0);
  if (length <= 0 || !resource) return {};
  return std::wstring(resource, static_cast<size_t>(length));
}

std::vector<std::wstring> listBoxLines(HWND listBox) {
  std::vector<std::wstring> lines;
  const LRESULT count = SendMessageW(listBox, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    const LRESULT length = SendMessageW(listBox, LB_GETTEXTLEN, i, 0);
    // A length of LB_ERR (-1) still gets a one-character buffer, and a failed LB_GETTEXT below
    // then leaves the line empty.
    std::wstring line(length > 0 ? static_cast<size_t>(length) + 1 : 1, L'\0');
    const LRESULT copied = SendMessageW(listBox, LB_GETTEXT, i, reinterpret_cast<LPARAM>(line.data()));
    line.resize(copied > 0 ? static_cast<size_t>(copied) : 0);
    lines.push_back(line);
  }
  return lines;
}

std::wstring modulePath() {
  std::wstring path(MAX_PATH, L'\0');
  // GetModuleFileNameW cuts a path that does not fit and returns the full buffer size, so the
  // buffer doubles (260, 520, ...) until the returned length is below it.
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

std::wstring replaceExtension(const std::wstring& path, const std::wstring& extension) {
  const size_t slash = path.find_last_of(L"\\/");
  const size_t dot = path.find_last_of(L'.');
  // A dot counts only after the last separator: "C:\a.b\prog" with ".ini" gives "C:\a.b\prog.ini",
  // and "C:\x\prog.exe" gives "C:\x\prog.ini".
  if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) return path + extension;
  return path.substr(0, dot) + extension;
}

std::wstring moduleBaseName() {
  const std::wstring path = modulePath();
  const size_t slash = path.find_last_of(L"\\/");
  std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find_last_of(L'.');
  // Only the last extension goes: "C:\tools\app.v2.exe" gives "app.v2".
  if (dot != std::wstring::npos) name.resize(dot);
  return name;
}

}  // namespace plenvok::ui
