/*
 * Wraps two shell calls: openWithShell hands a target to ShellExecuteW with the "open" verb, and
 * showInFolder turns a path into an item ID list and asks the shell to open its folder with that
 * item selected.
 */
#include "ui/shell.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

namespace plenvok::ui {

bool openWithShell(const std::wstring& target) {
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // ShellExecuteW returns a value above 32 on success and 32 or less on failure.
  return result > 32;
}

bool showInFolder(const std::wstring& file) {
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  bool shown = false;
  if (PIDLIST_ABSOLUTE item = ILCreateFromPathW(file.c_str())) {
    shown = SUCCEEDED(SHOpenFolderAndSelectItems(item, 0, nullptr, 0));
    ILFree(item);
  }
  // COM is uninitialised only when this call initialised it; a thread already in another apartment
  // gets a failure code from CoInitializeEx and is left as it was.
  if (SUCCEEDED(com)) CoUninitialize();
  return shown;
}

}  // namespace plenvok::ui
