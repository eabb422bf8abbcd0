// The colour button: choosing from its palette by keyboard and mouse, the
// "Automatic" and "Other..." choices, dismissing, and the message its parent
// gets after every choice.
#include <gtest/gtest.h>

#include <windows.h>

#include "test_support.h"
#include "ui/color_button.h"

namespace plenvok::app {

namespace {

// Passed to enableAutomaticButton below; the tests expect shownColor() to return this while
// color() holds ui::ColorButton::kAutomatic, and expect the Other dialog to be offered it once
// Automatic has been chosen.
constexpr COLORREF kAutomaticColor = RGB(3, 3, 135);

// A window holding one colour button, handing it its clicks and drawing, and
// counting the change messages it receives.
class ButtonHost {
 public:
  // The host class is registered once per process, because the static's lambda runs only on the
  // first construction. The host window is then created, and then the owner-drawn button child
  // with ID 1005, which the picker attaches to. The picker starts with Automatic and Other items,
  // eight columns and magenta.
  ButtonHost() {
    static const ATOM windowClass = [] {
      WNDCLASSW c{};
      c.lpfnWndProc = proc;
      c.hInstance = GetModuleHandleW(nullptr);
      c.lpszClassName = L"ColorButtonTestHost";
      return RegisterClassW(&c);
    }();
    (void)windowClass;
    // The `this` passed last reaches proc as lpCreateParams on WM_NCCREATE, so proc can find the
    // host for every later message, including the ones sent while the button child is being
    // created.
    window_ = CreateWindowExW(0, L"ColorButtonTestHost", L"host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 300, 200,
                              nullptr, nullptr, GetModuleHandleW(nullptr), this);
    // BS_OWNERDRAW makes the button send WM_DRAWITEM to this host, and proc hands that to
    // picker.draw; without it the swatch would never be painted.
    HWND button = CreateWindowExW(0, L"BUTTON", L"...", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, 20, 20, 48, 22, window_,
                                  reinterpret_cast<HMENU>(1005), GetModuleHandleW(nullptr), nullptr);
    picker.attach(button);
    picker.enableAutomaticButton(L"Automatic", kAutomaticColor);
    picker.enableOtherButton(L"Other...");
    picker.setColumnsNumber(8);
    // The dismissal test checks that this starting colour survives every way of closing the
    // palette without a choice.
    picker.setColor(RGB(255, 0, 255));
  }
  ~ButtonHost() { DestroyWindow(window_); }

  // Clicks the button and runs `steps` inside the palette's loop.
  void choose(std::vector<TimerScript::Step> steps) {
    // The first step waits until the palette window exists, so the caller's steps never post keys
    // or clicks to a null window.
    steps.insert(steps.begin(), [this] { return picker.paletteWindow() != nullptr; });
    // The script is built before the click so that its steps can run while the click is handled
    // inside the palette's loop.
    TimerScript script(std::move(steps), 30);
    SendMessageW(picker.hwnd(), BM_CLICK, 0, 0);
    // The change message is posted, not sent, so it only reaches proc and bumps `changes` once
    // these pending messages are pumped.
    pumpMessages(50);  // the change message is posted
  }
  void key(WPARAM key) { PostMessageW(picker.paletteWindow(), WM_KEYDOWN, key, 0); }
  // Posts a press and a release at the centre of the item's rectangle, taken as palette client
  // coordinates; for a rectangle {10, 20, 30, 40} the point is (20, 30).
  void clickItem(int itemIndex) {
    const RECT r = picker.itemRect(itemIndex);
    const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    PostMessageW(picker.paletteWindow(), WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(picker.paletteWindow(), WM_LBUTTONUP, 0, at);
  }

  ui::ColorButton picker;
  int changes = 0;

 private:
  // Messages that arrive before WM_NCCREATE find no host pointer and go to DefWindowProcW. After
  // that, the button's notifications are reflected to the picker, its drawing goes to picker.draw,
  // and each kColorChangedMessage adds one to `changes`.
  static LRESULT CALLBACK proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE)
      SetWindowLongPtrW(window, GWLP_USERDATA,
                        reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
    auto* self = reinterpret_cast<ButtonHost*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Only commands whose lParam is the picker's own button are reflected; HIWORD(wParam) carries
    // the notification code.
    if (self && message == WM_COMMAND && reinterpret_cast<HWND>(lParam) == self->picker.hwnd()) {
      self->picker.onReflectedCommand(HIWORD(wParam));
      return 0;
    }
    if (self && message == WM_DRAWITEM) {
      self->picker.draw(*reinterpret_cast<DRAWITEMSTRUCT*>(lParam));
      return TRUE;
    }
    if (self && message == ui::ColorButton::kColorChangedMessage) {
      ++self->changes;
      return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
  }
  HWND window_ = nullptr;
};

// Trace: Home selects Automatic, Down enters cell 0, Right moves to cell 1, Down adds one row of
// eight to reach cell 9, and Return chooses it and closes the palette.
TEST(ColorButton, KeysWalkThePaletteAsAGridOfEightColumns) {
  ButtonHost host;
  // Home is "Automatic"; Down enters the first row, Right and Down move by one
  // cell and by one row of eight.
  host.choose({[&] {
    host.key(VK_HOME);
    host.key(VK_DOWN);
    host.key(VK_RIGHT);
    host.key(VK_DOWN);
    host.key(VK_RETURN);
    return true;
  }});
  EXPECT_EQ(host.picker.paletteWindow(), nullptr);
  // Cell 9 of the palette: second row, second column, orange.
  const RECT first = host.picker.itemRect(0), tenth = host.picker.itemRect(9);
  // Cell 9 sits exactly one cell height below cell 0 and one cell width to its right, which holds
  // only when the grid has eight equal columns.
  EXPECT_EQ(tenth.top - first.top, first.bottom - first.top);
  EXPECT_EQ(tenth.left - first.left, first.right - first.left);
  EXPECT_EQ(host.picker.color(), RGB(255, 128, 0));
  EXPECT_EQ(host.changes, 1);
}

TEST(ColorButton, ClickingACellAutomaticOrOtherChangesTheColourAndTellsTheParent) {
  ButtonHost host;
  host.choose({[&] {
    host.clickItem(0);  // the first cell is black
    return true;
  }});
  EXPECT_EQ(host.picker.color(), RGB(0, 0, 0));
  EXPECT_EQ(host.changes, 1);

  // Choosing Automatic stores the kAutomatic marker in color(), while shownColor() resolves it to
  // the colour given to enableAutomaticButton.
  host.choose({[&] {
    host.clickItem(ui::ColorButton::kItemAutomatic);
    return true;
  }});
  EXPECT_EQ(host.picker.color(), ui::ColorButton::kAutomatic);
  EXPECT_EQ(host.picker.shownColor(), kAutomaticColor);
  EXPECT_EQ(host.changes, 2);

  COLORREF offered = 0;
  // The hook stands in for the colour dialog: it gets the starting colour by reference, writes the
  // result back and returns true to accept it.
  host.picker.chooseOtherColor = [&](HWND, COLORREF& color) {
    offered = color;
    color = RGB(1, 2, 3);
    return true;
  };
  host.choose({[&] {
    host.clickItem(host.picker.otherItem());
    return true;
  }});
  EXPECT_EQ(offered, kAutomaticColor);  // the dialog starts from the colour shown
  EXPECT_EQ(host.picker.color(), RGB(1, 2, 3));
  EXPECT_EQ(host.changes, 3);

  // Choosing the same colour again is a choice too.
  host.choose({[&] {
    host.clickItem(0);
    return true;
  }});
  host.choose({[&] {
    host.clickItem(0);
    return true;
  }});
  EXPECT_EQ(host.changes, 5);
}

TEST(ColorButton, DismissingThePaletteChangesNothing) {
  ButtonHost host;
  // Returning false makes the Other case behave as a cancelled dialog, so it must change nothing,
  // like the other three ways out.
  host.picker.chooseOtherColor = [](HWND, COLORREF&) { return false; };  // the dialog cancelled
  const struct {
    const char* name;
    std::function<void()> dismiss;
  } cases[] = {
      {"Esc", [&] { host.key(VK_ESCAPE); }},
      {"a click outside", [&] { PostMessageW(host.picker.paletteWindow(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(-20, -20)); }},
      {"Alt", [&] { PostMessageW(host.picker.paletteWindow(), WM_SYSKEYDOWN, VK_MENU, 0); }},
      {"Other... cancelled", [&] { host.clickItem(host.picker.otherItem()); }},
  };
  // The same host is reused for every case, so each dismissal must leave the colour and the count
  // as they were for the next case to start from magenta and zero.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host.choose({[&] {
      c.dismiss();
      return true;
    }});
    EXPECT_EQ(host.picker.paletteWindow(), nullptr);
    EXPECT_EQ(host.picker.color(), RGB(255, 0, 255));
    EXPECT_EQ(host.changes, 0);
  }
}

// The button draws into a 48 by 22 memory bitmap, so pixels can be read back without showing
// anything; (14, 11) is the point the test expects inside the swatch.
TEST(ColorButton, TheSwatchShowsTheColourOnlyWhileEnabled) {
  ButtonHost host;
  host.picker.setColor(RGB(10, 200, 30));
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 48, 22);
  // The screen DC is needed only to make a compatible DC and bitmap, so it is released straight
  // away.
  ReleaseDC(nullptr, screen);
  HGDIOBJ old = SelectObject(dc, bitmap);
  DRAWITEMSTRUCT item{};
  item.CtlType = ODT_BUTTON;
  item.hwndItem = host.picker.hwnd();
  item.hDC = dc;
  item.rcItem = {0, 0, 48, 22};
  host.picker.draw(item);
  EXPECT_EQ(GetPixel(dc, 14, 11), RGB(10, 200, 30));
  // With the same item drawn disabled, that point must no longer show the colour.
  item.itemState = ODS_DISABLED;
  host.picker.draw(item);
  EXPECT_NE(GetPixel(dc, 14, 11), RGB(10, 200, 30));
  // The original bitmap is selected back before the test bitmap is deleted, because a bitmap still
  // selected into a DC cannot be deleted.
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
}

}  // namespace

}  // namespace plenvok::app
