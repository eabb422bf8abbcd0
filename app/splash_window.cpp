/*
 * Shows a topmost popup with a bitmap and text over it while the program starts. create registers
 * the class and makes the hidden window, resetting the text, the time-out (to none) and the style.
 * setBitmap loads the image, fits the text rectangle to it and computes the position from the
 * style, so it must follow create and any setStyle. show sizes the window to the bitmap, fades it
 * in or shows it, and arms the close timer. Closing by hide, by the timer or by a click or key
 * runs hideAndDestroy. Destroying the window deletes the object, so nothing may touch it
 * afterwards.
 */
#include "splash_window.h"

namespace plenvok::app {

namespace {

constexpr wchar_t kClassName[] = L"SplashScreenClassFenwisp";
constexpr UINT_PTR kCloseTimer = 0;

// The splash owns a copy of the stock font rather than the stock object itself, so the destructor
// and setTextFont can delete textFont_ whatever it holds.
HFONT copyOfDefaultGuiFont() {
  LOGFONTW font{};
  GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof font, &font);
  return CreateFontIndirectW(&font);
}

}  // namespace

// AnimateWindow is looked up at run time; when it is absent, the pointer stays null and show and
// hideAndDestroy use ShowWindow instead.
SplashWindow::SplashWindow() : textFont_(copyOfDefaultGuiFont()) {
  if (HMODULE user32 = GetModuleHandleW(L"USER32.DLL"))
    animateWindow_ = reinterpret_cast<AnimateWindowFn>(
        reinterpret_cast<void*>(GetProcAddress(user32, "AnimateWindow")));
}

// Runs both for a splash never created and through the delete in windowDestroyed; either way it
// releases the bitmap and the font.
SplashWindow::~SplashWindow() {
  if (bitmap_) DeleteObject(bitmap_);
  if (textFont_) DeleteObject(textFont_);
}

// A null parent becomes the desktop, which kCenterParent then centres on. The text, time-out and
// style set here override earlier setters.
bool SplashWindow::create(HWND parent) {
  parent_ = parent ? parent : GetDesktopWindow();
  text_ = L"Welcome To Plenvok\u2122";
  timeout_ = 0;
  style_ = kFadeIn | kFadeOut | kShadow | kCenterScreen;

  // A class left registered by an earlier splash of this process serves as well.
  const UINT baseStyle = CS_SAVEBITS | CS_DBLCLKS;
  HBRUSH background = GetSysColorBrush(COLOR_WINDOW);
  // The drop shadow is only a wish: registration is retried without it. Without kShadow, a failure
  // ends creation.
  if (!registerClass(kClassName, (style_ & kShadow) ? baseStyle | CS_DROPSHADOW : baseStyle, background)) {
    if (style_ & kShadow)
      registerClass(kClassName, baseStyle, background);  // the splash goes on without its shadow, whatever the result
    else
      return false;
  }
  // Created at zero size; show later moves and sizes the window with the values setBitmap
  // computed.
  return createWindow(kClassName, WS_EX_TOOLWINDOW | WS_EX_TOPMOST, text_.c_str(), WS_POPUP, 0, 0, 0, 0, parent_);
}

// A bitmap that fails to load returns false and leaves the current bitmap, size and position as
// they were.
bool SplashWindow::setBitmap(int resourceId) {
  HBITMAP bitmap = static_cast<HBITMAP>(
      LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(resourceId), IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR));
  if (!bitmap) return false;
  if (bitmap_) DeleteObject(bitmap_);
  bitmap_ = bitmap;
  BITMAP info{};
  GetObjectW(bitmap_, sizeof info, &info);
  bitmapWidth_ = info.bmWidth;
  bitmapHeight_ = info.bmHeight;
  // The text rectangle is reset to the whole bitmap, so setTextRect must come after setBitmap.
  textRect_ = {0, 0, bitmapWidth_, bitmapHeight_};

  // Example: a full-screen client width of 1920 and a 400-pixel bitmap give x_ = 760. With neither
  // centring flag, the earlier position stays, which is 0,0 at first.
  if (style_ & kCenterScreen) {
    x_ = (GetSystemMetrics(SM_CXFULLSCREEN) - bitmapWidth_) / 2;
    y_ = (GetSystemMetrics(SM_CYFULLSCREEN) - bitmapHeight_) / 2;
  } else if (style_ & kCenterParent) {
    RECT parent{};
    GetWindowRect(parent_, &parent);
    x_ = parent.left + (parent.right - parent.left - bitmapWidth_) / 2;
    y_ = parent.top + (parent.bottom - parent.top - bitmapHeight_) / 2;
  }
  return true;
}

// Without a window nothing happens. RDW_UPDATENOW paints at once instead of waiting for the
// message loop.
void SplashWindow::redraw() {
  if (!hwnd()) return;
  RedrawWindow(hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

void SplashWindow::setText(const std::wstring& text) {
  text_ = text;
  redraw();
}

void SplashWindow::setTextRect(const RECT& rect) {
  textRect_ = rect;
  redraw();
}

void SplashWindow::setTextColor(COLORREF color) {
  textColor_ = color;
  redraw();
}

void SplashWindow::setTextFormat(UINT format) {
  textFormat_ = format;
  redraw();
}

// A negative lfHeight asks for that character height. Example: 10 points at 96 dpi gives
// -MulDiv(10, 96, 72) = -13. If creation fails, the old font stays, but the window still repaints.
void SplashWindow::setTextFont(const wchar_t* faceName, int pointSize, int weight, bool italic, bool underline) {
  LOGFONTW font{};
  HDC screen = GetDC(nullptr);
  font.lfHeight = -MulDiv(pointSize, GetDeviceCaps(screen, LOGPIXELSY), 72);
  ReleaseDC(nullptr, screen);
  font.lfWeight = weight;
  font.lfItalic = italic;
  font.lfUnderline = underline;
  font.lfCharSet = DEFAULT_CHARSET;
  font.lfQuality = CLEARTYPE_QUALITY;
  lstrcpynW(font.lfFaceName, faceName, LF_FACESIZE);
  if (HFONT created = CreateFontIndirectW(&font)) {
    if (textFont_) DeleteObject(textFont_);
    textFont_ = created;
  }
  redraw();
}

// The window takes the bitmap's size and never takes activation. The fade lasts 800 ms. A time-out
// of 0, as create leaves it, arms no timer.
void SplashWindow::show() {
  if (!hwnd()) return;
  SetWindowPos(hwnd(), nullptr, x_, y_, bitmapWidth_, bitmapHeight_,
               SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_NOACTIVATE);
  if ((style_ & kFadeIn) && animateWindow_)
    animateWindow_(hwnd(), 800, AW_BLEND);
  else
    ShowWindow(hwnd(), SW_SHOWNOACTIVATE);
  if (timeout_ != 0) SetTimer(hwnd(), kCloseTimer, timeout_, nullptr);
}

void SplashWindow::hide() { hideAndDestroy(); }

// Without a window, nothing happens. After DestroyWindow returns, the object is deleted, so hide's
// callers must not use it again.
void SplashWindow::hideAndDestroy() {
  if (!hwnd()) return;
  if ((style_ & kFadeOut) && animateWindow_)
    animateWindow_(hwnd(), 300, AW_BLEND | AW_HIDE);
  else
    ShowWindow(hwnd(), SW_HIDE);
  DestroyWindow(hwnd());  // deletes this object
}

// Acts only with kHideOnClick, which create's style lacks. The message's target window is not
// checked, so any press or key on the thread closes the splash.
bool SplashWindow::preTranslateMessage(const MSG& message) {
  if (!hwnd() || !(style_ & kHideOnClick)) return false;
  switch (message.message) {
    case WM_NCLBUTTONDOWN:
    case WM_NCRBUTTONDOWN:
    case WM_NCMBUTTONDOWN:
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      hideAndDestroy();
      return true;
    default:
      return false;
  }
}

// The bitmap is blitted at full size, and the text is drawn over it on a transparent background.
// The old bitmap goes back into the memory DC before DeleteDC. DrawTextW gets a copy of the
// rectangle because it may change it.
void SplashWindow::paint(HDC target) {
  HDC memory = CreateCompatibleDC(target);
  HGDIOBJ previousBitmap = SelectObject(memory, bitmap_);
  BitBlt(target, 0, 0, bitmapWidth_, bitmapHeight_, memory, 0, 0, SRCCOPY);
  SelectObject(memory, previousBitmap);
  DeleteDC(memory);

  HGDIOBJ previousFont = SelectObject(target, textFont_);
  SetBkMode(target, TRANSPARENT);
  ::SetTextColor(target, textColor_);
  RECT rect = textRect_;
  DrawTextW(target, text_.c_str(), -1, &rect, textFormat_);
  SelectObject(target, previousFont);
}

// onDestroyed runs before the deletion, while members still exist; nothing may follow the delete.
void SplashWindow::windowDestroyed() {
  if (onDestroyed) onDestroyed();
  delete this;
}

LRESULT SplashWindow::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd(), &ps);
      paint(dc);
      EndPaint(hwnd(), &ps);
      return 0;
    }
    // AnimateWindow's blend obtains the window's image through WM_PRINTCLIENT, so the fade shows
    // the same drawing as WM_PAINT.
    case WM_PRINTCLIENT:
      paint(reinterpret_cast<HDC>(wParam));
      return 1;
    case WM_ERASEBKGND:
      return 1;  // the bitmap covers the whole window
    case WM_TIMER:
      // The close timer is one-shot: it is killed before the splash closes. Other timer ids go to
      // the base handler.
      if (wParam == kCloseTimer) {
        KillTimer(hwnd(), kCloseTimer);
        hideAndDestroy();
        return 0;
      }
      break;
    default:
      break;
  }
  return Window::handleMessage(message, wParam, lParam);
}

}  // namespace plenvok::app
