// The tooltip control: tools from the string table, icon and separator drawing.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include "res/resource.h"
#include "test_support.h"
#include "ui/tool_tip.h"
#include "ui/dialog_controls.h"

namespace plenvok::app {

namespace {

// Hosts the tools: a hidden popup with two child buttons whose ids are IDC_PARTNER_1 and 4242,
// placed 10 + id % 50 pixels down. Destroying the popup also destroys the buttons.
struct ToolHost {
  HWND window;
  ToolHost() {
    window = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 300, 200, nullptr, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
    for (int id : {IDC_PARTNER_1, 4242})
      CreateWindowExW(0, L"BUTTON", L"x", WS_CHILD | WS_VISIBLE, 10, 10 + id % 50, 80, 20, window,
                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
  }
  ~ToolHost() { DestroyWindow(window); }
};

}  // namespace

TEST(ToolTip, ControlsGetTheStringTableTextOfTheirIdOrNoTool) {
  ToolHost host;
  ui::ToolTip tip;
  ASSERT_TRUE(tip.create(host.window));
  EXPECT_TRUE(tip.addTool(host.window, IDC_PARTNER_1));
  // 4242 names a real child button, so the refusal comes from its id having no string-table text.
  EXPECT_FALSE(tip.addTool(host.window, 4242));  // a control without a text
  // No child has id 999, so the lookup fails before any text is loaded.
  EXPECT_FALSE(tip.addTool(host.window, 999));   // no such control
  // Of the three tries, only the button with a string-table text became a tool.
  EXPECT_EQ(tip.toolCount(), 1);
  EXPECT_EQ(tip.toolText(host.window, IDC_PARTNER_1), ui::loadString(IDC_PARTNER_1));
  EXPECT_FALSE(ui::loadString(IDC_PARTNER_1).empty());
}

TEST(ToolTip, BalloonShapeFollowsTheParameters) {
  ToolHost host;
  ui::ToolTip tip;
  ASSERT_TRUE(tip.create(host.window));
  ui::ToolTipParams params;
  params.balloonTooltip = true;
  tip.setParams(params);
  // The balloon shape is checked through the window style bit, so setParams must change the style
  // of a tooltip that already exists, both on and off.
  EXPECT_TRUE(GetWindowLongPtrW(tip.hwnd(), GWL_STYLE) & TTS_BALLOON);
  params.balloonTooltip = false;
  tip.setParams(params);
  EXPECT_FALSE(GetWindowLongPtrW(tip.hwnd(), GWL_STYLE) & TTS_BALLOON);
}

TEST(ToolTip, DrawsTheIconAtTheTopLeftAndAOnePixelSeparator) {
  ui::ToolTip tip;
  // The icon is expected at 32 by 32 without create, so it cannot depend on a window.
  EXPECT_EQ(tip.iconSize().cx, 32);
  EXPECT_EQ(tip.iconSize().cy, 32);

  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP canvas = CreateCompatibleBitmap(screen, 100, 100);
  ReleaseDC(nullptr, screen);
  HGDIOBJ previous = SelectObject(dc, canvas);
  RECT all{0, 0, 100, 100};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));

  // The area is 50 by 50 from (10, 10), but the icon should cover only its own 32 by 32 corner,
  // pixels 10 to 41.
  EXPECT_TRUE(tip.drawIcon(dc, RECT{10, 10, 60, 60}));
  int drawn = 0;
  for (int x = 10; x < 42; ++x)
    for (int y = 10; y < 42; ++y)
      if (GetPixel(dc, x, y) != RGB(255, 255, 255)) ++drawn;
  // More than 400 of the 1024 pixels in that square must be non-white for the icon to count as
  // drawn.
  EXPECT_GT(drawn, 400);
  // (45, 45) is inside the area but outside the 32-pixel icon, so it stays white unless the icon
  // was stretched.
  EXPECT_EQ(GetPixel(dc, 45, 45), RGB(255, 255, 255));  // natural size, not stretched

  // Spans x 5 to 95 on row 80: the rows above and below and the column left of x1 must stay white,
  // so the line is one pixel high.
  tip.drawSeparator(dc, 5, 95, 80);
  EXPECT_EQ(GetPixel(dc, 50, 80), ui::ToolTip::kSeparatorTop);
  EXPECT_EQ(GetPixel(dc, 50, 79), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(dc, 50, 81), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(dc, 4, 80), RGB(255, 255, 255));

  SelectObject(dc, previous);
  DeleteObject(canvas);
  DeleteDC(dc);
}

TEST(ToolTip, DrawsItselfOnlyForIconOrDescriptionAndNeverAsABalloon) {
  ui::ToolTip tip;
  ui::ToolTipParams params;
  tip.setParams(params);
  EXPECT_FALSE(tip.drawsItself());
  params.drawIcon = true;
  tip.setParams(params);
  EXPECT_TRUE(tip.drawsItself());
  params.balloonTooltip = true;
  tip.setParams(params);
  EXPECT_FALSE(tip.drawsItself());
}

TEST(ToolTip, TipWithIconShowsIconLabelSeparatorAndDescription) {
  ui::ToolTip tip;
  ui::ToolTipParams params;
  params.drawIcon = params.drawDescription = params.drawSeparator = true;
  params.fillColor = RGB(255, 255, 255);
  tip.setParams(params);
  // Plain tips get 300 pixels and tips with an image get 350, which size.cx checks next.
  tip.setFixedWidth(300, 350);
  tip.setDescription(L"Press F1 for more details.");

  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  const SIZE size = tip.tipSize(dc, L"Source file");
  ASSERT_EQ(size.cx, 350);  // the fixed width of a tip with an image
  // At least the 32-pixel icon plus 12 pixels of margin.
  ASSERT_GE(size.cy, 32 + 12);
  HBITMAP canvas = CreateCompatibleBitmap(screen, size.cx, size.cy);
  ReleaseDC(nullptr, screen);
  HGDIOBJ previous = SelectObject(dc, canvas);
  tip.paintTip(dc, RECT{0, 0, size.cx, size.cy}, L"Source file");

  int iconPixels = 0;
  // The icon is looked for in the 32 by 32 square from (6, 6), inside the tip's margin.
  for (int x = 6; x < 38; ++x)
    for (int y = 6; y < 38; ++y)
      if (GetPixel(dc, x, y) != RGB(255, 255, 255)) ++iconPixels;
  EXPECT_GT(iconPixels, 400);
  int separatorRows = 0;
  // Column 100 is scanned without the border rows, and exactly one row there must have the
  // separator's top colour.
  for (int y = 1; y < size.cy - 1; ++y)
    if (GetPixel(dc, 100, y) == ui::ToolTip::kSeparatorTop) ++separatorRows;
  EXPECT_EQ(separatorRows, 1);

  SelectObject(dc, previous);
  DeleteObject(canvas);
  DeleteDC(dc);
}

}  // namespace plenvok::app

namespace plenvok::app {

// The control places a tip by the size it thinks it has; a tip that draws
// itself is larger. Either way the tip ends inside its monitor's work area.
TEST(ToolTip, TipsStayInsideTheWorkArea) {
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  // Both kinds of tip are pushed past the bottom-right corner of the work area, 60 pixels left of
  // its right edge and 12 above its bottom, and must end up fully inside it.
  for (const bool drawsItself : {false, true}) {
    SCOPED_TRACE(drawsItself ? "a tip with icon and description" : "a plain tip");
    ToolHost host;
    ui::ToolTip tip;
    tip.setParams(drawsItself ? ui::iconToolTipParams() : ui::ToolTipParams{});
    ASSERT_TRUE(tip.create(host.window));
    tip.setDescription(L"Press F1 for more details");
    ASSERT_EQ(tip.drawsItself(), drawsItself);
    SetWindowPos(tip.hwnd(), HWND_TOPMOST, work.right - 60, work.bottom - 12, 120, 30, SWP_NOACTIVATE);
    RECT placed{};
    GetWindowRect(tip.hwnd(), &placed);
    EXPECT_LE(placed.right, work.right);
    EXPECT_LE(placed.bottom, work.bottom);
    EXPECT_GE(placed.left, work.left);
    EXPECT_GE(placed.top, work.top);
    // A plain tip keeps the requested 120 pixels, while a self-drawn tip takes 350 pixels even
    // though only 120 were asked for.
    EXPECT_EQ(placed.right - placed.left, drawsItself ? 350 : 120);
  }
}

}  // namespace plenvok::app
