#include "ui/shell.h"

#include <windows.h>
#include <shellapi.h>

namespace ui {

bool openWithShell(const std::wstring& target) {
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  return result > 32;
}

}  // namespace ui
