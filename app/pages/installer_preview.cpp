#include "pages/installer_preview.h"

#include "win/background_painter.h"
#include "res/resource.h"

namespace plenvok::app {

namespace {

LONG width(const RECT& r) { return r.right - r.left; }
LONG height(const RECT& r) { return r.bottom - r.top; }

// `r` moved (not resized) as far as needed to lie inside `area`; its left
// and top edges stay inside when it is the larger.
RECT movedInside(RECT r, const RECT& area) {
  const LONG dx = r.right > area.right ? area.right - r.right : 0;
  const LONG dy = r.bottom > area.bottom ? area.bottom - r.bottom : 0;
  OffsetRect(&r, dx, dy);
  OffsetRect(&r, r.left < area.left ? area.left - r.left : 0, r.top < area.top ? area.top - r.top : 0);
  return r;
}

LONG overlap(const RECT& a, const RECT& b) {
  RECT common;
  return IntersectRect(&common, &a, &b) ? width(common) * height(common) : 0;
}

}  // namespace

RECT placeBeside(const RECT& window, const RECT& other, const RECT& workArea) {
  const LONG w = width(window), h = height(window);
  const RECT candidates[] = {
      {other.right, other.top, other.right + w, other.top + h},
      {other.left - w, other.top, other.left, other.top + h},
      {other.left, other.bottom, other.left + w, other.bottom + h},
      {other.left, other.top - h, other.left + w, other.top},
  };
  RECT best{};
  LONG bestOverlap = -1;
  for (const RECT& candidate : candidates) {
    const RECT inside = movedInside(candidate, workArea);
    const LONG covered = overlap(inside, other);
    if (bestOverlap < 0 || covered < bestOverlap) {
      best = inside;
      bestOverlap = covered;
    }
  }
  return best;
}

void InstallerPreview::placeBeside(HWND other) {
  RECT mine{}, theirs{};
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (!hwnd() || !other || !GetWindowRect(hwnd(), &mine) || !GetWindowRect(other, &theirs) ||
      !GetMonitorInfoW(MonitorFromWindow(other, MONITOR_DEFAULTTONEAREST), &monitor))
    return;
  const RECT placed = app::placeBeside(mine, theirs, monitor.rcWork);
  SetWindowPos(hwnd(), nullptr, placed.left, placed.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

InstallerPreview::InstallerPreview(HWND ownerPage, bool production)
    : production(production), ownerPage_(ownerPage) {}

bool InstallerPreview::create() { return createDialog(IDD_GRADIENT_PREVIEW, GetDesktopWindow()); }

bool InstallerPreview::isDialogMessage(MSG& message) {
  if (!hwnd() || (message.hwnd != hwnd() && !IsChild(hwnd(), message.hwnd))) return false;
  return IsDialogMessageW(hwnd(), &message) != FALSE;
}

void InstallerPreview::applyFrameStyle(bool toFront) {
  if (!hwnd()) return;
  DWORD style = 0, exStyle = 0;
  if (static_cast<int>(look.frame) != lastAppliedFrame && plenvok::frameStyles(look.frame, style, exStyle)) {
    // The window's own state bits (shown, maximised) stay as they are until
    // it is shown below.
    const DWORD state = static_cast<DWORD>(GetWindowLongPtrW(hwnd(), GWL_STYLE)) & (WS_VISIBLE | WS_MAXIMIZE | WS_MINIMIZE);
    SetWindowLongPtrW(hwnd(), GWL_STYLE, static_cast<LONG_PTR>((style & ~WS_VISIBLE) | state));
    SetWindowLongPtrW(hwnd(), GWL_EXSTYLE, static_cast<LONG_PTR>(exStyle));
  }
  // The page is a child window, outside the top-level windows' order: the
  // preview keeps its place unless asked to the front, and never takes the
  // keyboard from the page that is being filled in.
  SetWindowPos(hwnd(), HWND_TOP, 0, 0, 0, 0,
               SWP_NOSIZE | SWP_NOMOVE | SWP_FRAMECHANGED | SWP_NOACTIVATE | (toFront ? 0 : SWP_NOZORDER));
  if (production) {
    ShowWindow(hwnd(), SW_SHOWMAXIMIZED);
    // Maximising activates the window: give the keyboard back to the page's sheet.
    if (ownerPage_ && IsWindow(ownerPage_)) SetActiveWindow(GetAncestor(ownerPage_, GA_ROOT));
  } else {
    ShowWindow(hwnd(), SW_SHOWNOACTIVATE);
  }
  InvalidateRect(hwnd(), nullptr, TRUE);
  if (ownerPage_ && IsWindow(ownerPage_)) UpdateWindow(ownerPage_);
  lastAppliedFrame = static_cast<int>(look.frame);
}

void InstallerPreview::centreCloseButton(int width, int height) {
  HWND button = GetDlgItem(hwnd(), IDOK);
  if (!button) return;
  RECT rect;
  GetWindowRect(button, &rect);
  const int w = rect.right - rect.left, h = rect.bottom - rect.top;
  SetWindowPos(button, nullptr, (width - w) / 2, (height - h) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT InstallerPreview::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      InvalidateRect(hwnd(), nullptr, TRUE);
      return TRUE;
    case WM_ERASEBKGND: {
      // All the painting happens here; the Close button paints itself.
      RECT client;
      GetClientRect(hwnd(), &client);
      plenvok::paintBackground(reinterpret_cast<HDC>(wParam), client, look);
      SetWindowLongPtrW(hwnd(), DWLP_MSGRESULT, TRUE);
      return TRUE;
    }
    case WM_NCHITTEST: {
      // The whole background drags the window, as a caption does.
      POINT point{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
      ScreenToClient(hwnd(), &point);
      RECT client;
      GetClientRect(hwnd(), &client);
      if (!PtInRect(&client, point)) return FALSE;
      SetWindowLongPtrW(hwnd(), DWLP_MSGRESULT, HTCAPTION);
      return TRUE;
    }
    case WM_SIZE:
      centreCloseButton(LOWORD(lParam), HIWORD(lParam));
      InvalidateRect(hwnd(), nullptr, TRUE);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        ShowWindow(hwnd(), SW_HIDE);  // kept for the page's next refresh
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace plenvok::app
