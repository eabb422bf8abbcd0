#include "pages/installer_preview.h"

#include "win/background_painter.h"
#include "res/resource.h"

namespace plenvok::app {

InstallerPreview::InstallerPreview(HWND ownerPage, bool production)
    : production(production), ownerPage_(ownerPage) {}

InstallerPreview::~InstallerPreview() {
  if (hwnd_) DestroyWindow(hwnd_);
}

bool InstallerPreview::create() {
  if (hwnd_) return true;
  CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_GRADIENT_PREVIEW), GetDesktopWindow(),
                     dialogProc, reinterpret_cast<LPARAM>(this));
  return hwnd_ != nullptr;
}

bool InstallerPreview::isDialogMessage(MSG& message) {
  if (!hwnd_ || (message.hwnd != hwnd_ && !IsChild(hwnd_, message.hwnd))) return false;
  return IsDialogMessageW(hwnd_, &message) != FALSE;
}

void InstallerPreview::applyFrameStyle(bool toFront) {
  if (!hwnd_) return;
  DWORD style = 0, exStyle = 0;
  if (static_cast<int>(look.frame) != lastAppliedFrame && plenvok::frameStyles(look.frame, style, exStyle)) {
    // The window's own state bits (shown, maximised) stay as they are until
    // it is shown below.
    const DWORD state = static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_STYLE)) & (WS_VISIBLE | WS_MAXIMIZE | WS_MINIMIZE);
    SetWindowLongPtrW(hwnd_, GWL_STYLE, static_cast<LONG_PTR>((style & ~WS_VISIBLE) | state));
    SetWindowLongPtrW(hwnd_, GWL_EXSTYLE, static_cast<LONG_PTR>(exStyle));
  }
  // The page is a child window, outside the top-level windows' order: the
  // preview keeps its place unless asked to the front, and never takes the
  // keyboard from the page that is being filled in.
  SetWindowPos(hwnd_, HWND_TOP, 0, 0, 0, 0,
               SWP_NOSIZE | SWP_NOMOVE | SWP_FRAMECHANGED | SWP_NOACTIVATE | (toFront ? 0 : SWP_NOZORDER));
  if (production) {
    ShowWindow(hwnd_, SW_SHOWMAXIMIZED);
    // Maximising activates the window: give the keyboard back to the page's sheet.
    if (ownerPage_ && IsWindow(ownerPage_)) SetActiveWindow(GetAncestor(ownerPage_, GA_ROOT));
  } else {
    ShowWindow(hwnd_, SW_SHOWNOACTIVATE);
  }
  InvalidateRect(hwnd_, nullptr, TRUE);
  if (ownerPage_ && IsWindow(ownerPage_)) UpdateWindow(ownerPage_);
  lastAppliedFrame = static_cast<int>(look.frame);
}

void InstallerPreview::centreCloseButton(int width, int height) {
  HWND button = GetDlgItem(hwnd_, IDOK);
  if (!button) return;
  RECT rect;
  GetWindowRect(button, &rect);
  const int w = rect.right - rect.left, h = rect.bottom - rect.top;
  SetWindowPos(button, nullptr, (width - w) / 2, (height - h) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR CALLBACK InstallerPreview::dialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* self = reinterpret_cast<InstallerPreview*>(lParam);
    SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    self->hwnd_ = dialog;
  }
  auto* self = reinterpret_cast<InstallerPreview*>(GetWindowLongPtrW(dialog, DWLP_USER));
  if (!self) return FALSE;
  const INT_PTR result = self->handle(message, wParam, lParam);
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(dialog, DWLP_USER, 0);
    self->hwnd_ = nullptr;
  }
  return result;
}

INT_PTR InstallerPreview::handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      InvalidateRect(hwnd_, nullptr, TRUE);
      return TRUE;
    case WM_ERASEBKGND: {
      // All the painting happens here; the Close button paints itself.
      RECT client;
      GetClientRect(hwnd_, &client);
      plenvok::paintBackground(reinterpret_cast<HDC>(wParam), client, look);
      SetWindowLongPtrW(hwnd_, DWLP_MSGRESULT, TRUE);
      return TRUE;
    }
    case WM_NCHITTEST: {
      // The whole background drags the window, as a caption does.
      POINT point{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
      ScreenToClient(hwnd_, &point);
      RECT client;
      GetClientRect(hwnd_, &client);
      if (!PtInRect(&client, point)) return FALSE;
      SetWindowLongPtrW(hwnd_, DWLP_MSGRESULT, HTCAPTION);
      return TRUE;
    }
    case WM_SIZE:
      centreCloseButton(LOWORD(lParam), HIWORD(lParam));
      InvalidateRect(hwnd_, nullptr, TRUE);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        ShowWindow(hwnd_, SW_HIDE);  // kept for the page's next refresh
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace plenvok::app
