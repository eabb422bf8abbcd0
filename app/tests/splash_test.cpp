// The splash window: bitmap and placement, show and hide with and without
// animation, its close timer and its click rule.
#include <gtest/gtest.h>

#include "res/resource.h"
#include "splash_window.h"
#include "test_support.h"

namespace plenvok::app {

namespace {

// Creates a splash and notes when it has deleted itself.
struct SplashProbe {
  // Made with new because the splash deletes itself when it goes; the probe watches for that only
  // through `destroyed`.
  SplashWindow* splash = new SplashWindow;
  bool destroyed = false;
  SplashProbe() {
    EXPECT_TRUE(splash->create());
    // Set after create(), so it reports only the destruction that follows.
    splash->onDestroyed = [this] { destroyed = true; };
  }
  // Destroys a window that a test left up. Once `destroyed` is set, the object is gone, so
  // `splash` must not be touched.
  ~SplashProbe() {
    if (!destroyed && splash->hwnd()) DestroyWindow(splash->hwnd());
  }
};

}  // namespace

// After create(), the splash must have these defaults: the welcome text, no timeout, style 0x0F,
// the listed window class, and both the tool-window and topmost extended styles.
TEST(Splash, CreateSetsTheStartupDefaults) {
  SplashProbe probe;
  EXPECT_EQ(probe.splash->text(), L"Welcome To Plenvok\u2122");
  EXPECT_EQ(probe.splash->timeout(), 0u);
  EXPECT_EQ(probe.splash->style(), 0x0Fu);
  wchar_t className[64] = {};
  GetClassNameW(probe.splash->hwnd(), className, 64);
  EXPECT_STREQ(className, L"SplashScreenClassFenwisp");
  EXPECT_EQ(GetWindowLongPtrW(probe.splash->hwnd(), GWL_EXSTYLE) & (WS_EX_TOOLWINDOW | WS_EX_TOPMOST),
            WS_EX_TOOLWINDOW | WS_EX_TOPMOST);
}

// Centred on the full-screen area: if SM_CXFULLSCREEN is 1920, x = (1920 - 560) / 2 = 680. The y
// position is worked out the same way from 360.
TEST(Splash, BitmapSetsSizeAndCentresOnTheScreen) {
  SplashProbe probe;
  ASSERT_TRUE(probe.splash->setBitmap(IDB_SPLASH));
  const SIZE size = probe.splash->bitmapSize();
  EXPECT_EQ(size.cx, 560);
  EXPECT_EQ(size.cy, 360);
  EXPECT_EQ(probe.splash->position().x, (GetSystemMetrics(SM_CXFULLSCREEN) - 560) / 2);
  EXPECT_EQ(probe.splash->position().y, (GetSystemMetrics(SM_CYFULLSCREEN) - 360) / 2);
}

// An id with no bitmap resource makes setBitmap fail and leaves the size at 0 by 0.
TEST(Splash, MissingBitmapLeavesTheSizeAtZero) {
  SplashProbe probe;
  EXPECT_FALSE(probe.splash->setBitmap(4711));
  EXPECT_EQ(probe.splash->bitmapSize().cx, 0);
  EXPECT_EQ(probe.splash->bitmapSize().cy, 0);
}

// Without animation the window is there as soon as show() returns, and gone
// (the object with it) as soon as hide() returns, without waiting for messages.
TEST(Splash, WithoutAnimationShowAndHideAreImmediate) {
  SplashProbe probe;
  probe.splash->setBitmap(IDB_SPLASH);
  probe.splash->disableAnimation();
  probe.splash->show();
  EXPECT_TRUE(IsWindowVisible(probe.splash->hwnd()));
  RECT rect{};
  GetWindowRect(probe.splash->hwnd(), &rect);
  // The shown window is as wide as the bitmap.
  EXPECT_EQ(rect.right - rect.left, 560);
  probe.splash->hide();
  EXPECT_TRUE(probe.destroyed);
}

TEST(Splash, WithoutTimeoutItStaysUntilHidden) {
  SplashProbe probe;
  probe.splash->setBitmap(IDB_SPLASH);
  probe.splash->disableAnimation();
  probe.splash->show();
  // 400 ms of message handling with no timeout set must not close the splash.
  pumpMessages(400);
  EXPECT_FALSE(probe.destroyed);
  probe.splash->hide();
  EXPECT_TRUE(probe.destroyed);
}

TEST(Splash, TimeoutClosesIt) {
  SplashProbe probe;
  probe.splash->setBitmap(IDB_SPLASH);
  probe.splash->disableAnimation();
  // A 150 ms timeout with 600 ms of pumping leaves ample margin for the timer to fire and close
  // the splash.
  probe.splash->setTimeout(150);
  probe.splash->show();
  pumpMessages(600);
  EXPECT_TRUE(probe.destroyed);
}

// preTranslateMessage returns true, and closes the splash, only for a left click once kHideOnClick
// is in the style. Before that a click is ignored, and a mouse move is ignored either way.
TEST(Splash, ClickClosesItOnlyWithTheClickStyle) {
  SplashProbe probe;
  probe.splash->setBitmap(IDB_SPLASH);
  probe.splash->disableAnimation();
  probe.splash->show();
  MSG click{probe.splash->hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, 0, 0, {}};
  EXPECT_FALSE(probe.splash->preTranslateMessage(click));
  EXPECT_FALSE(probe.destroyed);
  probe.splash->setStyle(probe.splash->style() | SplashWindow::kHideOnClick);
  MSG move{probe.splash->hwnd(), WM_MOUSEMOVE, 0, 0, 0, {}};
  EXPECT_FALSE(probe.splash->preTranslateMessage(move));
  EXPECT_TRUE(probe.splash->preTranslateMessage(click));
  EXPECT_TRUE(probe.destroyed);
}

// Renders the splash through WM_PRINTCLIENT into a 560 by 360 memory bitmap. More than 20 red
// pixels in the text rectangle show that the full-block text was drawn. A pixel at (5, 5) with
// more blue than red shows that the bitmap lies beneath the text.
TEST(Splash, PaintsTheTextOverTheBitmap) {
  SplashProbe probe;
  probe.splash->setBitmap(IDB_SPLASH);
  probe.splash->setTextRect(RECT{91, 274, 469, 340});
  probe.splash->setTextColor(RGB(255, 0, 0));
  probe.splash->setTextFormat(DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  probe.splash->setText(L"\u2588\u2588\u2588\u2588\u2588\u2588 WWWW");

  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP canvas = CreateCompatibleBitmap(screen, 560, 360);
  ReleaseDC(nullptr, screen);
  HGDIOBJ previous = SelectObject(memory, canvas);
  EXPECT_EQ(SendMessageW(probe.splash->hwnd(), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(memory), PRF_CLIENT), 1);
  int red = 0;
  for (int x = 91; x < 469; ++x)
    for (int y = 274; y < 340; ++y)
      if (GetPixel(memory, x, y) == RGB(255, 0, 0)) ++red;
  const COLORREF banner = GetPixel(memory, 5, 5);  // the bitmap's blue banner
  // The old bitmap is selected back before deletion, because a bitmap still selected into a DC
  // should not be deleted.
  SelectObject(memory, previous);
  DeleteObject(canvas);
  DeleteDC(memory);
  EXPECT_GT(red, 20);
  EXPECT_GT(GetBValue(banner), GetRValue(banner));
}

}  // namespace plenvok::app
