// The gradient preview window: its frames, its painting (the installer's
// own), dragging by the background, the centred Close button, and hiding.
#include <gtest/gtest.h>

#include <windows.h>

#include <vector>

#include "win/background_painter.h"
#include "pages/installer_preview.h"
#include "test_support.h"

namespace plenvok::app {

namespace {

DWORD styleOf(HWND window) { return static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)); }
DWORD exStyleOf(HWND window) { return static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)); }

// The pixels a window's background erase gives, read back from a memory bitmap.
std::vector<uint32_t> erasedPixels(HWND window, const plenvok::BackgroundLook* direct = nullptr) {
  // The client rectangle sizes the memory bitmap, and the direct branch paints into the same
  // rectangle, so the two images can be compared pixel for pixel.
  RECT client;
  GetClientRect(window, &client);
  return pixelsDrawnBy({client.right, client.bottom}, [&](HDC dc) {
    // With a look given, the shared painter draws straight into the bitmap and gives a reference
    // image; without one, WM_ERASEBKGND makes the window's own handler paint into the same DC.
    if (direct)
      plenvok::paintBackground(dc, client, *direct);
    else
      SendMessageW(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
  });
}

// What the user sees of each frame: a caption with the system buttons, a
// caption alone, a border alone, or nothing around the background; framed
// exactly as the installer's own window (frameStyles).
TEST(InstallerPreview, EachFrameLooksAsTheInstallersWindow) {
  InstallerPreview preview(nullptr, false);
  ASSERT_TRUE(preview.create());
  // create() alone leaves the window hidden; the page's applyFrameStyle call is what shows it.
  EXPECT_FALSE(IsWindowVisible(preview.hwnd()));  // nothing shows before the page asks
  // A frame counts as having buttons only when all three of these bits are set.
  constexpr DWORD kButtons = WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
  const struct {
    uint32_t frame;
    bool caption, buttons, border;
  } frames[] = {{plenvok::kFrameCaptionAndButtons, true, true, true},
                {plenvok::kFrameCaptionOnly, true, false, true},
                {plenvok::kFrameBordered, false, false, true},
                {plenvok::kFrameBackgroundOnly, false, false, false}};
  // The frames are applied one after another to the same window, so each check also shows that the
  // previous frame's bits are gone.
  for (const auto& f : frames) {
    SCOPED_TRACE(f.frame);
    preview.look.frame = f.frame;
    preview.applyFrameStyle();
    const DWORD style = styleOf(preview.hwnd());
    EXPECT_TRUE(IsWindowVisible(preview.hwnd()));
    // WS_CAPTION is made of WS_BORDER and WS_DLGFRAME, so a caption needs both bits, while a
    // border needs either one.
    EXPECT_EQ((style & WS_CAPTION) == WS_CAPTION, f.caption);
    EXPECT_EQ((style & kButtons) == kButtons, f.buttons);
    EXPECT_EQ((style & (WS_DLGFRAME | WS_BORDER)) != 0, f.border);
    DWORD installerStyle = 0, installerExStyle = 0;
    ASSERT_TRUE(plenvok::frameStyles(f.frame, installerStyle, installerExStyle));
    // The whole style word must match, not only the bits checked above.
    EXPECT_EQ(style, installerStyle);
    EXPECT_EQ(exStyleOf(preview.hwnd()), installerExStyle);
    // The recorded frame is what lets a later call with the same frame skip rewriting the styles.
    EXPECT_EQ(preview.lastAppliedFrame, static_cast<int>(f.frame));
  }
}

TEST(InstallerPreview, CloseOnlyHidesAndTheNextRefreshShowsTheSameFrameWithoutReapplyingIt) {
  InstallerPreview preview(nullptr, false);
  ASSERT_TRUE(preview.create());
  preview.look.frame = plenvok::kFrameBordered;
  preview.applyFrameStyle();
  const HWND window = preview.hwnd();
  const DWORD style = styleOf(window), exStyle = exStyleOf(window);
  // IDOK and IDCANCEL both arrive as WM_COMMAND, and each must only hide the window, never destroy
  // it.
  for (const WPARAM command : {WPARAM{IDOK}, WPARAM{IDCANCEL}}) {
    SendMessageW(window, WM_COMMAND, command, 0);
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_EQ(preview.hwnd(), window);  // still there
    // A style the page did not ask for survives a refresh of the same frame.
    SetWindowLongPtrW(window, GWL_EXSTYLE, static_cast<LONG_PTR>(exStyleOf(window) | WS_EX_TOOLWINDOW));
    preview.applyFrameStyle();
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_EQ(styleOf(window), style);
    EXPECT_TRUE(exStyleOf(window) & WS_EX_TOOLWINDOW);
    // The original extended style is put back so the second command starts from the same state.
    SetWindowLongPtrW(window, GWL_EXSTYLE, static_cast<LONG_PTR>(exStyle));
  }
}

TEST(InstallerPreview, PaintsWithTheInstallersPaintingAndNeverTheCompanyName) {
  InstallerPreview preview(nullptr, false);
  ASSERT_TRUE(preview.create());
  preview.look.frame = 4;
  preview.look.fill = plenvok::kFillVertical;
  preview.look.startColour = RGB(3, 3, 135);
  preview.look.endColour = RGB(255, 0, 255);
  preview.look.productName = u"Product";
  preview.look.copyright = u"(c) Kestrawn";
  preview.look.webLink = u"www.example.com";
  preview.applyFrameStyle();
  // This is the reference image, taken from the window's own erase while companyName is still
  // unset.
  const std::vector<uint32_t> withoutCompany = erasedPixels(preview.hwnd());
  // The window's erase must match the shared painter given the same look, pixel for pixel.
  EXPECT_EQ(withoutCompany, erasedPixels(preview.hwnd(), &preview.look));
  // companyName sits on the preview, not on the look, and setting it must change nothing in the
  // painted pixels.
  preview.companyName = u"Company Name Ltd";
  EXPECT_EQ(erasedPixels(preview.hwnd()), withoutCompany);
}

TEST(InstallerPreview, DragsByItsBackgroundAndKeepsCloseInTheMiddle) {
  InstallerPreview preview(nullptr, false);
  ASSERT_TRUE(preview.create());
  preview.look.frame = 2;
  preview.applyFrameStyle();
  HWND window = preview.hwnd();
  // The odd size checks the integer halving used for centring.
  for (const SIZE size : {SIZE{640, 400}, SIZE{301, 257}}) {
    SetWindowPos(window, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER);
    RECT client, button;
    GetClientRect(window, &client);
    HWND close = GetDlgItem(window, IDOK);
    GetWindowRect(close, &button);
    // With two points, MapWindowPoints converts the button's screen rectangle into the window's
    // client coordinates.
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&button), 2);
    const int w = button.right - button.left, h = button.bottom - button.top;
    // For example, a client 285 wide and a button 75 wide give a left edge of (285 - 75) / 2 =
    // 105.
    EXPECT_EQ(button.left, (client.right - w) / 2);
    EXPECT_EQ(button.top, (client.bottom - h) / 2);

    // WM_NCHITTEST takes screen coordinates, so the client point is converted first; HTCAPTION
    // makes the system drag the window from its background.
    POINT inside{5, 5};
    ClientToScreen(window, &inside);
    EXPECT_EQ(SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(inside.x, inside.y)), HTCAPTION);
  }
  RECT frame;
  GetWindowRect(window, &frame);  // outside the client area the usual answer stands
  EXPECT_NE(SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(frame.right - 1, frame.bottom - 1)), HTCAPTION);
}

}  // namespace

}  // namespace plenvok::app

namespace plenvok::app {

// Example, room on the right: the sheet's right edge is 300, so the 100 x 50 window goes at x 300
// to 400, top-aligned with the sheet at 100. With no room anywhere, the expected 200 x 100 window
// keeps the sheet's left edge, 50, and is pinned to the work area's bottom at 400. On the second
// monitor, 2400 + 100 = 2500 still fits within the work area's right edge of 2560.
TEST(InstallerPreview, IsPlacedBesideTheSheetInsideTheWorkArea) {
  const struct {
    const char* name;
    RECT window, sheet, work, expected;
  } cases[] = {
      {"room on the right", {0, 0, 100, 50}, {100, 100, 300, 300}, {0, 0, 1000, 800}, {300, 100, 400, 150}},
      {"room only on the left", {0, 0, 100, 50}, {800, 100, 1000, 300}, {0, 0, 1000, 800}, {700, 100, 800, 150}},
      {"room only below", {0, 0, 100, 50}, {0, 0, 1000, 300}, {0, 0, 1000, 800}, {0, 300, 100, 350}},
      {"no room anywhere: covers least", {0, 0, 200, 100}, {50, 50, 350, 350}, {0, 0, 400, 400}, {50, 300, 250, 400}},
      {"on a second monitor", {0, 0, 100, 50}, {1800, 0, 2400, 500}, {1280, 0, 2560, 1024}, {2400, 0, 2500, 50}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RECT placed = placeBeside(c.window, c.sheet, c.work);
    EXPECT_EQ(placed.left, c.expected.left);
    EXPECT_EQ(placed.top, c.expected.top);
    EXPECT_EQ(placed.right, c.expected.right);
    EXPECT_EQ(placed.bottom, c.expected.bottom);
  }
}

}  // namespace plenvok::app
