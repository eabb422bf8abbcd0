// Window: a window whose messages go to a C++ object (Windows only).
//
// The object is bound to its window once, while the window is created (at
// WM_NCCREATE, or WM_INITDIALOG for a dialog made from a template), and its
// handleMessage() then receives every message of the window, WM_NCDESTROY
// last. After that hwnd() is null again and windowDestroyed() runs, where an
// object that owns itself may delete itself.
//
// The desktop program's preview, splash and colour palette and the installer
// program's windows are all made this way.
#pragma once
#include <windows.h>

namespace plenvok {

class Window {
 public:
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  HWND hwnd() const { return hwnd_; }

 protected:
  Window() = default;
  // A window still there is destroyed; its last messages reach no object.
  // (Objects are never deleted through this base, hence not virtual.)
  ~Window();

  // Registers a window class whose windows are bound to their objects; true
  // also when this process registered it already.
  static bool registerClass(const wchar_t* className, UINT classStyle, HBRUSH background = nullptr);
  // Creates a window of such a class, bound to this object; false when it
  // could not be created.
  bool createWindow(const wchar_t* className, DWORD exStyle, const wchar_t* title, DWORD style, int x, int y,
                    int width, int height, HWND parent);
  // Creates a modeless dialog from a template of the program, bound to this
  // object; its handleMessage() answers as a dialog procedure does.
  bool createDialog(int templateId, HWND parent);

  // Every message of the window. The base gives the default processing:
  // DefWindowProc for a window, FALSE (not handled) for a dialog.
  virtual LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  // After WM_NCDESTROY; the object is no longer bound.
  virtual void windowDestroyed() {}

 private:
  static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static INT_PTR CALLBACK dialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
  // A message for this object, from either procedure; `slot` holds the binding.
  LRESULT deliver(int slot, UINT message, WPARAM wParam, LPARAM lParam);

  HWND hwnd_ = nullptr;
  bool dialog_ = false;
};

}  // namespace plenvok
