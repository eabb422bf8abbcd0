// SplashWindow: a borderless, topmost bitmap window with one line of status
// text, shown while the program starts. It fades in and out where the system
// offers AnimateWindow, and deletes itself once its window is destroyed.
//
// All calls must come from the thread that created the window.
#pragma once
#include <windows.h>

#include <functional>
#include <string>

#include "win/window.h"

namespace plenvok::app {

class SplashWindow final : public Window {
 public:
  enum Style : unsigned {
    kFadeIn = 0x01,
    kFadeOut = 0x02,
    kShadow = 0x04,
    kCenterScreen = 0x08,
    kCenterParent = 0x10,
    kHideOnClick = 0x20,
  };
  static constexpr UINT kDefaultTextFormat = DT_CENTER | DT_VCENTER | DT_WORDBREAK;  // 21

  SplashWindow();
  // Deletes a splash whose window was never created; a created one deletes itself.
  ~SplashWindow();

  // Creates the (hidden) window; text "Welcome To Plenvok™", no time-out, style 0x0F.
  bool create(HWND parent = nullptr);
  bool setBitmap(int resourceId);
  void setText(const std::wstring& text);
  void setTextRect(const RECT& rect);
  void setTextColor(COLORREF color);
  void setTextFormat(UINT format);
  void setTextFont(const wchar_t* faceName, int pointSize, int weight, bool italic, bool underline);
  void show();
  void hide();

  // Messages of the splash thread pass through here before dispatch;
  // returns true when the message closed the splash (hide on click or key).
  bool preTranslateMessage(const MSG& message);

  void setStyle(unsigned style) { style_ = style; }
  unsigned style() const { return style_; }
  void setTimeout(UINT milliseconds) { timeout_ = milliseconds; }
  UINT timeout() const { return timeout_; }
  // Drops the window animation, as on a system without AnimateWindow.
  void disableAnimation() { animateWindow_ = nullptr; }
  bool hasAnimation() const { return animateWindow_ != nullptr; }

  SIZE bitmapSize() const { return {bitmapWidth_, bitmapHeight_}; }
  POINT position() const { return {x_, y_}; }
  const std::wstring& text() const { return text_; }

  // Called once the window is gone, just before the object deletes itself.
  std::function<void()> onDestroyed;

 private:
  using AnimateWindowFn = BOOL(WINAPI*)(HWND, DWORD, DWORD);
  LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  void windowDestroyed() override;
  void paint(HDC target);
  void redraw();
  void hideAndDestroy();

  HBITMAP bitmap_ = nullptr;
  int bitmapWidth_ = 0;
  int bitmapHeight_ = 0;
  int x_ = 0;
  int y_ = 0;
  std::wstring text_;
  RECT textRect_{};
  HFONT textFont_ = nullptr;
  COLORREF textColor_ = RGB(0, 0, 0);
  UINT textFormat_ = kDefaultTextFormat;
  UINT timeout_ = 2000;
  unsigned style_ = 0;
  HWND parent_ = nullptr;
  AnimateWindowFn animateWindow_ = nullptr;
};

}  // namespace plenvok::app
