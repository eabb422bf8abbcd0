/*
 * Binds each window or modeless dialog to a Window object through its user-data slot,
 * GWLP_USERDATA or DWLP_USER, so both static procedures can route messages to that object's
 * handleMessage(). The binding is set at WM_NCCREATE or WM_INITDIALOG and cleared in deliver() at
 * WM_NCDESTROY, or earlier by the destructor.
 */
#include "win/window.h"

namespace plenvok {

Window::~Window() {
  if (!hwnd_) return;
  const HWND window = hwnd_;
  // Unbinding before DestroyWindow sends the destroy messages to default processing instead of to
  // an object being destructed.
  SetWindowLongPtrW(window, dialog_ ? DWLP_USER : GWLP_USERDATA, 0);
  hwnd_ = nullptr;
  DestroyWindow(window);
}

bool Window::registerClass(const wchar_t* className, UINT classStyle, HBRUSH background) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.style = classStyle;
  windowClass.lpfnWndProc = windowProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hbrBackground = background;
  windowClass.lpszClassName = className;
  // RegisterClassExW returns zero on failure, so a class that already exists still counts as
  // success.
  return RegisterClassExW(&windowClass) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

bool Window::createWindow(const wchar_t* className, DWORD exStyle, const wchar_t* title, DWORD style, int x, int y,
                          int width, int height, HWND parent) {
  if (hwnd_) return true;
  dialog_ = false;
  // The return value is not needed: windowProc sets hwnd_ at WM_NCCREATE, and WM_NCDESTROY clears
  // it if creation then fails.
  CreateWindowExW(exStyle, className, title, style, x, y, width, height, parent, nullptr, GetModuleHandleW(nullptr),
                  this);
  return hwnd_ != nullptr;
}

bool Window::createDialog(int templateId, HWND parent) {
  if (hwnd_) return true;
  dialog_ = true;
  CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(templateId), parent, dialogProc,
                     reinterpret_cast<LPARAM>(this));
  return hwnd_ != nullptr;
}

LRESULT Window::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return dialog_ ? FALSE : DefWindowProcW(hwnd_, message, wParam, lParam);
}

LRESULT Window::deliver(int slot, UINT message, WPARAM wParam, LPARAM lParam) {
  const HWND window = hwnd_;
  const LRESULT result = handleMessage(message, wParam, lParam);
  // The binding is cleared before windowDestroyed(), which comes last because it may delete this
  // object.
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(window, slot, 0);
    hwnd_ = nullptr;
    windowDestroyed();  // may delete the object: nothing of it is used after this
  }
  return result;
}

LRESULT CALLBACK Window::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Any message before WM_NCCREATE finds no object and gets DefWindowProcW.
  if (message == WM_NCCREATE) {
    auto* self = static_cast<Window*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    self->hwnd_ = window;
  }
  auto* self = reinterpret_cast<Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  return self ? self->deliver(GWLP_USERDATA, message, wParam, lParam) : DefWindowProcW(window, message, wParam, lParam);
}

INT_PTR CALLBACK Window::dialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // Any message before WM_INITDIALOG finds no object and returns FALSE.
  if (message == WM_INITDIALOG) {
    auto* self = reinterpret_cast<Window*>(lParam);
    SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    self->hwnd_ = dialog;
  }
  auto* self = reinterpret_cast<Window*>(GetWindowLongPtrW(dialog, DWLP_USER));
  return self ? self->deliver(DWLP_USER, message, wParam, lParam) : FALSE;
}

}  // namespace plenvok
