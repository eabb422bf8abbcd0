// The main sheet: its close question on every way of closing, and its logo.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include "pages/about_page.h"
#include "pages/acknowledgements_page.h"
#include "main_sheet.h"
#include "application.h"
#include "res/resource.h"
#include "test_support.h"

namespace plenvok::app {

namespace {

// Builds the sheet with only the About and Acknowledgements pages and no Apply button. Members are
// built in declaration order, so `app` exists before `about` takes its shared library table. Pages
// are added in the constructor body, after every member is built. Each test makes its own fixture,
// so no window state carries over between tests.
struct SheetFixture {
  Application app;
  MainSheet sheet{kSheetCaption, nullptr};
  AboutPage about{app.shared.libraries};
  AcknowledgementsPage acknowledgements;
  SheetFixture() {
    sheet.setNoApplyButton(true);
    sheet.addPage(about);
    sheet.addPage(acknowledgements);
  }
};

// One way of closing the sheet: the message posted to its window, and the result doModal must then
// return.
struct Closer {
  const char* name;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  INT_PTR expectedResult;
};

// Only the OK button should end the dialog with IDOK; the Cancel button, the close box, Alt+F4 and
// a bare WM_CLOSE all count as cancelling. For Alt+F4, bit 29 of lParam is the context code, which
// marks the key as pressed with Alt held down.
const Closer kClosers[] = {
    {"OK button", WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0, IDOK},
    {"Cancel button", WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0, IDCANCEL},
    {"close box", WM_SYSCOMMAND, SC_CLOSE, 0, IDCANCEL},
    {"Alt+F4", WM_SYSKEYDOWN, VK_F4, static_cast<LPARAM>(1) << 29, IDCANCEL},
    {"WM_CLOSE", WM_CLOSE, 0, 0, IDCANCEL},
};

const std::wstring kCloseQuestion = L"Do you want to close the application?";

}  // namespace

// Each closer is tried twice on a fresh fixture. The first question is answered No and the sheet
// must stay as it was; the second gets the default Yes and the sheet must end.
TEST(MainSheet, EveryWayOfClosingAsksAndNoKeepsTheSheet) {
  for (const Closer& closer : kClosers) {
    SCOPED_TRACE(closer.name);
    // The queued IDNO answers the first box; every later box gets the default IDYES.
    MessageBoxScript boxes({IDNO}, IDYES);
    SheetFixture f;
    HWND window = nullptr;
    HWND pageBefore = nullptr;
    bool keptAfterNo = false;
    // The steps run from a timer inside doModal's modal loop. They wait for the window, post the
    // first close, then wait for the question before checking the sheet and posting the second
    // close.
    TimerScript script({
        [&] { return (window = f.sheet.hwnd()) != nullptr; },
        [&] {
          pageBefore = PropSheet_GetCurrentPageHwnd(window);
          // Posted, not sent, so the question is asked from the sheet's own loop after this step
          // has returned.
          PostMessageW(window, closer.message, closer.wParam, closer.lParam);
          return true;
        },
        [&] {
          // Until the recorder has seen the first box, this step returns false and is retried at
          // the next tick.
          if (boxes.calls().empty()) return false;
          // After No, the sheet must still be visible, on the same page, and still hold both
          // pages.
          keptAfterNo = IsWindowVisible(window) && PropSheet_GetCurrentPageHwnd(window) == pageBefore &&
                        f.sheet.pageCount() == 2;
          PostMessageW(window, closer.message, closer.wParam, closer.lParam);
          return true;
        },
    });
    const INT_PTR result = f.sheet.doModal();

    EXPECT_TRUE(keptAfterNo);
    // Exactly two boxes, one per attempt: the question is neither skipped nor asked twice.
    ASSERT_EQ(boxes.calls().size(), 2u);
    for (const BoxCall& box : boxes.calls()) {
      EXPECT_EQ(box.text, kCloseQuestion);
      EXPECT_EQ(box.caption, kProductTitle);
      EXPECT_EQ(box.owner, window);
      EXPECT_EQ(box.type & MB_TYPEMASK, static_cast<UINT>(MB_YESNO));
    }
    EXPECT_EQ(result, closer.expectedResult);
    // After the modal loop ends, the handle must read null, so the window is really gone.
    EXPECT_EQ(f.sheet.hwnd(), nullptr);
  }
}

// Minimising, restoring and moving also go through WM_SYSCOMMAND or position changes. None of them
// may ask anything; the Cancel afterwards must give the only box.
TEST(MainSheet, MinimisingAndMovingAskNothing) {
  MessageBoxScript boxes;
  SheetFixture f;
  // Starts at 99 so that a step that never ran cannot pass as zero boxes.
  size_t boxesBeforeClosing = 99;
  TimerScript script({
      [&] { return f.sheet.hwnd() != nullptr; },
      [&] {
        HWND window = f.sheet.hwnd();
        SendMessageW(window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
        SendMessageW(window, WM_SYSCOMMAND, SC_RESTORE, 0);
        SetWindowPos(window, nullptr, 40, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        // SendMessageW and SetWindowPos are handled before they return, so this count comes after
        // all three actions and before the Cancel is posted.
        boxesBeforeClosing = boxes.calls().size();
        PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        return true;
      },
  });
  f.sheet.doModal();
  EXPECT_EQ(boxesBeforeClosing, 0u);
  EXPECT_EQ(boxes.calls().size(), 1u);
}

// The logo must be 158 by 27, 6 pixels in from the client's left edge, with its bottom 4 pixels
// above the client's bottom. For example, with a client bottom of 400, the logo's top is 400 - 27
// - 4 = 369.
TEST(MainSheet, LoadsTheLogoAndPlacesItBottomLeft) {
  MessageBoxScript boxes;
  SheetFixture f;
  SIZE size{};
  POINT at{};
  RECT client{};
  // Starts true so that the check fails if the step never ran.
  bool hasApply = true;
  TimerScript script({
      [&] { return f.sheet.hwnd() != nullptr; },
      [&] {
        size = f.sheet.logoSize();
        at = f.sheet.logoPosition();
        GetClientRect(f.sheet.hwnd(), &client);
        HWND apply = GetDlgItem(f.sheet.hwnd(), 0x3021);  // the Apply button's id
        hasApply = apply && IsWindowVisible(apply);
        PostMessageW(f.sheet.hwnd(), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        return true;
      },
  });
  f.sheet.doModal();
  EXPECT_EQ(size.cx, 158);
  EXPECT_EQ(size.cy, 27);
  EXPECT_EQ(at.x, client.left + 6);
  EXPECT_EQ(at.y, client.bottom - 27 - 4);
  EXPECT_FALSE(hasApply);
}

// The window's centre must be within one pixel of the work area's centre on both axes. Its left
// edge must also lie inside the work area, not on it or beyond it.
TEST(MainSheet, OpensCentredOnTheWorkArea) {
  MessageBoxScript boxes;
  SheetFixture f;
  RECT window{}, work{};
  TimerScript script({
      [&] { return f.sheet.hwnd() != nullptr; },
      [&] {
        GetWindowRect(f.sheet.hwnd(), &window);
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
        PostMessageW(f.sheet.hwnd(), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        return true;
      },
  });
  f.sheet.doModal();
  EXPECT_NEAR((window.left + window.right) / 2, (work.left + work.right) / 2, 1);
  EXPECT_NEAR((window.top + window.bottom) / 2, (work.top + work.bottom) / 2, 1);
  EXPECT_GT(window.left, work.left);
}

// Compares three pixels with the page background: one 4 pixels left of the first picture button,
// the button's own top-left corner, and point (2, 1), where a dotted focus line would fall.
TEST(MainSheet, PictureButtonsSitOnThePageAndShowFocusOnlyAfterTheKeyboard) {
  MessageBoxScript boxes;
  SheetFixture f;
  HWND first = nullptr;
  COLORREF page = 0, corner = 0, focusLineBefore = 0, focusLineAfter = 0;
  // Reads one pixel from the window's device context, releasing the DC before it returns.
  auto pixel = [](HWND window, int x, int y) {
    HDC dc = GetDC(window);
    const COLORREF colour = GetPixel(dc, x, y);
    ReleaseDC(window, dc);
    return colour;
  };
  TimerScript script({
      [&] { return f.sheet.hwnd() != nullptr; },
      [&] {
        PropSheet_SetCurSel(f.sheet.hwnd(), nullptr, 1);  // the TradeMarks page, chosen without the keyboard
        return true;
      },
      [&] {
        // The step after PropSheet_SetCurSel, so the Acknowledgements page and its controls exist
        // by now.
        first = f.acknowledgements.item(IDC_MARK_THALVEX);
        SetFocus(first);
        // Forces any pending paint now, so the pixels read below show the focused state.
        UpdateWindow(f.acknowledgements.hwnd());
        RECT r{};
        GetWindowRect(first, &r);
        POINT left{r.left - 4, r.top + 2};
        ScreenToClient(f.acknowledgements.hwnd(), &left);
        page = pixel(f.acknowledgements.hwnd(), left.x, left.y);
        corner = pixel(first, 0, 0);
        focusLineBefore = pixel(first, 2, 1);
        // Tab through the sheet's loop: focus cues show from now on.
        PostMessageW(first, WM_KEYDOWN, VK_TAB, 1);
        return true;
      },
      [&] {
        // Focus goes back to the same button, because the Tab moved it on.
        SetFocus(first);
        UpdateWindow(first);
        focusLineAfter = pixel(first, 2, 1);  // a dot of the dotted focus line
        PostMessageW(f.sheet.hwnd(), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        return true;
      },
  });
  f.sheet.doModal();
  EXPECT_EQ(corner, page) << "the picture sits in a box of another colour";
  EXPECT_EQ(focusLineBefore, page) << "a focus rectangle without keyboard use";
  EXPECT_NE(focusLineAfter, page) << "no focus rectangle after Tab";
}

}  // namespace plenvok::app
