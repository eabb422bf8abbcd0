/*
 * Implements an owner-drawn colour button: the face shows the current colour as a swatch beside a
 * drop-down arrow, and a click opens a popup palette of colour cells. The palette can also have an
 * optional "Automatic" row above the cells and an optional "Other..." row below them. openPalette
 * runs its own message loop until paletteMessage or the loop's key handling calls finishPalette,
 * which sets chosen_ and paletteDone_. The Palette window forwards its messages to the button only
 * while paletteDone_ is false. The choice is then applied through updateColor, which repaints the
 * button and posts kColorChangedMessage to its parent. hot_ is the item under the mouse or
 * keyboard, and it is shared between painting, hit-testing and key moves.
 */
#include "ui/color_button.h"

#include <commdlg.h>

#include <algorithm>

#include "ui/owner_drawn_button.h"

namespace plenvok::ui {
namespace {

constexpr wchar_t kPaletteClass[] = L"PlenvokColorPalette";
// Palette layout in pixels.
constexpr int kMargin = 4;
// With 8 columns and 40 colours, the palette's client area is 8 + 8 * 18 = 152 pixels wide. The
// cells alone are 8 + 5 * 18 = 98 pixels high, and each optional row adds 22 + 4.
constexpr int kCell = 18;
constexpr int kRowHeight = 22;  // the "Automatic" and "Other..." rows
constexpr int kGap = 4;

// Five rows of eight: greys, then full, dark, mid and light tints of eight hues.
constexpr COLORREF kPaletteColors[] = {
    RGB(0, 0, 0),       RGB(64, 64, 64),    RGB(96, 96, 96),    RGB(128, 128, 128), RGB(160, 160, 160),
    RGB(192, 192, 192), RGB(224, 224, 224), RGB(255, 255, 255), RGB(255, 0, 0),     RGB(255, 128, 0),
    RGB(255, 255, 0),   RGB(0, 255, 0),     RGB(0, 255, 255),   RGB(0, 0, 255),     RGB(128, 0, 255),
    RGB(255, 0, 255),   RGB(128, 0, 0),     RGB(128, 64, 0),    RGB(128, 128, 0),   RGB(0, 128, 0),
    RGB(0, 128, 128),   RGB(0, 0, 128),     RGB(64, 0, 128),    RGB(128, 0, 128),   RGB(192, 80, 77),
    RGB(247, 150, 70),  RGB(255, 204, 0),   RGB(155, 187, 89),  RGB(75, 172, 198),  RGB(79, 129, 189),
    RGB(128, 100, 162), RGB(3, 3, 135),     RGB(255, 204, 204), RGB(255, 229, 204), RGB(255, 255, 204),
    RGB(204, 255, 204), RGB(204, 255, 255), RGB(204, 229, 255), RGB(229, 204, 255), RGB(255, 204, 255),
};

bool chooseWithSystemDialog(HWND owner, COLORREF& color) {
  // Static, so custom colours made in the dialog stay for the next call within the process.
  static COLORREF customColors[16] = {};
  CHOOSECOLORW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner;
  dialog.rgbResult = color;
  dialog.lpCustColors = customColors;
  // CC_RGBINIT opens the dialog on the current colour. Cancelling returns false and leaves color
  // unchanged.
  dialog.Flags = CC_RGBINIT | CC_FULLOPEN | CC_ANYCOLOR;
  if (!ChooseColorW(&dialog)) return false;
  color = dialog.rgbResult;
  return true;
}

void fillRect(HDC dc, const RECT& rect, COLORREF color) {
  HBRUSH brush = CreateSolidBrush(color);
  FillRect(dc, &rect, brush);
  DeleteObject(brush);
}

void frameRect(HDC dc, const RECT& rect, COLORREF color) {
  HBRUSH brush = CreateSolidBrush(color);
  FrameRect(dc, &rect, brush);
  DeleteObject(brush);
}

// A swatch: the colour inside a dark one-pixel frame.
void drawSwatch(HDC dc, const RECT& rect, COLORREF color) {
  fillRect(dc, rect, color);
  frameRect(dc, rect, GetSysColor(COLOR_BTNSHADOW));
}

// The small downward triangle of a drop-down, centred in `rect`.
void drawArrow(HDC dc, const RECT& rect, COLORREF color) {
  const int cx = (rect.left + rect.right) / 2, cy = (rect.top + rect.bottom) / 2;
  // Three rows, 7, 5 and 3 pixels wide, each one pixel lower than the last, form a downward
  // triangle centred on (cx, cy).
  for (int row = 0; row < 3; ++row) fillRect(dc, RECT{cx - 3 + row, cy - 1 + row, cx + 4 - row, cy + row}, color);
}

void drawCentredText(HDC dc, RECT rect, const std::wstring& text, COLORREF color) {
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, color);
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

}  // namespace

ColorButton::ColorButton()
    : chooseOtherColor(chooseWithSystemDialog), colors_(std::begin(kPaletteColors), std::end(kPaletteColors)) {}

ColorButton::~ColorButton() = default;

void ColorButton::attach(HWND button) { button_ = button; }

void ColorButton::enableAutomaticButton(std::wstring label, COLORREF automaticColor) {
  automaticLabel_ = std::move(label);
  automaticColor_ = automaticColor;
}

void ColorButton::enableOtherButton(std::wstring label) { otherLabel_ = std::move(label); }

// At least one column, since paletteSize and itemRect divide by columns_.
void ColorButton::setColumnsNumber(int columns) { columns_ = std::max(1, columns); }

void ColorButton::setColor(COLORREF color) {
  color_ = color;
  if (button_) InvalidateRect(button_, nullptr, FALSE);
}

void ColorButton::updateColor(COLORREF color) {
  setColor(color);
  HWND parent = button_ ? GetParent(button_) : nullptr;
  // Posted rather than sent, so the parent reacts after the palette has been torn down.
  if (parent && IsWindow(parent)) PostMessageW(parent, kColorChangedMessage, 0, 0);
}

bool ColorButton::onReflectedCommand(UINT notificationCode) {
  if (notificationCode != BN_CLICKED) return false;
  // Blocks until the palette is dismissed or a colour is chosen. Returning true marks the click as
  // handled.
  openPalette();
  return true;
}

void ColorButton::draw(const DRAWITEMSTRUCT& item) const {
  HDC dc = item.hDC;
  const RECT rect = item.rcItem;
  const bool pushed = item.itemState & ODS_SELECTED;
  const bool disabled = item.itemState & ODS_DISABLED;
  drawButtonFace(item);

  RECT content = rect;
  InflateRect(&content, -4, -4);
  // The swatch and arrow shift by one pixel while the button is held down.
  if (pushed) OffsetRect(&content, 1, 1);
  RECT arrow = content;
  arrow.left = arrow.right - 9;
  RECT swatch = content;
  // The arrow takes the rightmost 9 pixels, with a 3-pixel gap before the swatch. On a narrow
  // button the swatch becomes empty and is skipped.
  swatch.right = arrow.left - 3;
  if (swatch.right > swatch.left && swatch.bottom > swatch.top) {
    if (disabled)
      frameRect(dc, swatch, GetSysColor(COLOR_GRAYTEXT));  // nothing to choose: no colour shown
    else
      drawSwatch(dc, swatch, shownColor());
  }
  drawArrow(dc, arrow, GetSysColor(disabled ? COLOR_GRAYTEXT : COLOR_BTNTEXT));
  drawButtonFocus(item);
}

// --- The palette -----------------------------------------------------------

SIZE ColorButton::paletteSize() const {
  // Rounds up. For example, 40 colours in 8 columns give 5 rows, and 41 colours give 6.
  const int rows = (colorCount() + columns_ - 1) / columns_;
  int height = 2 * kMargin + rows * kCell;
  if (hasAutomatic()) height += kRowHeight + kGap;
  if (hasOther()) height += kRowHeight + kGap;
  return {2 * kMargin + columns_ * kCell, height};
}

RECT ColorButton::itemRect(int item) const {
  const int width = columns_ * kCell;
  // Cells start below the "Automatic" row when it exists. With it, cellsTop is 4 + 22 + 4 = 30, so
  // item 9 in 8 columns sits at (22, 48).
  const int cellsTop = kMargin + (hasAutomatic() ? kRowHeight + kGap : 0);
  if (item == kItemAutomatic) return {kMargin, kMargin, kMargin + width, kMargin + kRowHeight};
  if (item >= 0 && item < colorCount()) {
    const int x = kMargin + (item % columns_) * kCell, y = cellsTop + (item / columns_) * kCell;
    return {x, y, x + kCell, y + kCell};
  }
  if (item == otherItem()) {
    const int rows = (colorCount() + columns_ - 1) / columns_;
    // "Other..." sits a gap below the last cell row. With 5 rows, that is 30 + 90 + 4 = 124 to
    // 146, and the bottom margin brings the height to 150.
    const int top = cellsTop + rows * kCell + kGap;
    return {kMargin, top, kMargin + width, top + kRowHeight};
  }
  // An unknown item gets an empty rectangle, which no point falls inside.
  return {0, 0, 0, 0};
}

int ColorButton::itemAt(POINT client) const {
  const auto inside = [&](int item) {
    const RECT r = itemRect(item);
    return PtInRect(&r, client) != FALSE;
  };
  // The rows are tested only when enabled, because itemRect still returns a rectangle for the
  // automatic item when it is off.
  if (hasAutomatic() && inside(kItemAutomatic)) return kItemAutomatic;
  if (hasOther() && inside(otherItem())) return otherItem();
  for (int i = 0; i < colorCount(); ++i)
    if (inside(i)) return i;
  return kItemNone;
}

void ColorButton::paintPalette(HDC dc) const {
  RECT client;
  GetClientRect(palette_.hwnd(), &client);
  fillRect(dc, client, GetSysColor(COLOR_MENU));
  HGDIOBJ oldFont = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(button_, WM_GETFONT, 0, 0)));
  const auto highlight = [&](int item) {
    RECT r = itemRect(item);
    // The hot item is filled, which takes precedence over the frame that marks the current colour.
    if (item == hot_) {
      fillRect(dc, r, GetSysColor(COLOR_HIGHLIGHT));
    } else if ((item == kItemAutomatic && color_ == kAutomatic) || (item >= 0 && item < colorCount() && colors_[item] == color_)) {
      frameRect(dc, r, GetSysColor(COLOR_MENUTEXT));  // the current choice
    }
    return r;
  };
  const COLORREF hotText = GetSysColor(COLOR_HIGHLIGHTTEXT), text = GetSysColor(COLOR_MENUTEXT);
  if (hasAutomatic()) {
    RECT r = highlight(kItemAutomatic);
    // A 14-pixel swatch of the automatic colour at the row's left. The label is then centred in
    // the remaining width.
    drawSwatch(dc, RECT{r.left + 4, r.top + 4, r.left + 18, r.bottom - 4}, automaticColor_);
    r.left += 18;
    drawCentredText(dc, r, automaticLabel_, hot_ == kItemAutomatic ? hotText : text);
  }
  for (int i = 0; i < colorCount(); ++i) {
    RECT r = highlight(i);
    // Each 18-pixel cell shows a 12-pixel swatch, leaving room for the highlight around it.
    InflateRect(&r, -3, -3);
    drawSwatch(dc, r, colors_[i]);
  }
  if (hasOther()) {
    const RECT r = highlight(otherItem());
    drawCentredText(dc, r, otherLabel_, hot_ == otherItem() ? hotText : text);
  }
  SelectObject(dc, oldFont);
}

void ColorButton::setHot(int item) {
  if (item == hot_) return;
  hot_ = item;
  if (palette_.hwnd()) InvalidateRect(palette_.hwnd(), nullptr, FALSE);
}

// Arrow keys walk the cells as a grid, and step onto the "Automatic" row
// above them and the "Other..." row below them.
void ColorButton::moveHot(int key) {
  const int first = hasAutomatic() ? kItemAutomatic : 0;
  const int last = hasOther() ? otherItem() : colorCount() - 1;
  int item = hot_;
  // With nothing hot, any key passed here first makes the first row or cell hot.
  if (item == kItemNone) {
    setHot(first);
    return;
  }
  switch (key) {
    case VK_LEFT: item = std::max(first, item - 1); break;
    case VK_RIGHT: item = std::min(last, item + 1); break;
    case VK_DOWN:
      if (item == kItemAutomatic) item = 0;
      else if (item >= 0 && item < colorCount()) item = item + columns_ < colorCount() ? item + columns_ : last;
      break;
    case VK_UP:
      // Up from "Other..." lands on the first cell of the last row. For example, 40 colours in 8
      // columns give 39 / 8 * 8 = 32.
      if (item == otherItem()) item = (colorCount() - 1) / columns_ * columns_;
      else if (item >= 0) item = item - columns_ >= 0 ? item - columns_ : first;
      break;
    case VK_HOME: item = first; break;
    case VK_END: item = last; break;
    default: return;
  }
  setHot(item);
}

void ColorButton::finishPalette(int chosen) {
  chosen_ = chosen;
  paletteDone_ = true;
}

bool ColorButton::Palette::create(int x, int y, int width, int height, HWND owner) {
  // The class is registered once per process, with a drop shadow.
  static const bool registered = registerClass(kPaletteClass, CS_DROPSHADOW);
  return registered && createWindow(kPaletteClass, WS_EX_TOOLWINDOW, L"", WS_POPUP | WS_BORDER, x, y, width, height,
                                    owner);
}

LRESULT ColorButton::Palette::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  // Once the palette has its answer, its last messages (the capture it
  // gives up, its destruction) change nothing.
  if (button_.paletteDone_) return Window::handleMessage(message, wParam, lParam);
  return button_.paletteMessage(message, wParam, lParam);
}

LRESULT ColorButton::paletteMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  const HWND window = palette_.hwnd();
  // Signed shorts keep coordinates negative for clicks left of or above the palette, which capture
  // still delivers here.
  const POINT point{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      paintPalette(dc);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_MOUSEMOVE:
      setHot(itemAt(point));
      return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN: {
      RECT client;
      GetClientRect(window, &client);
      // Under capture, clicks outside the palette arrive here too, so any press outside the client
      // area dismisses it.
      if (!PtInRect(&client, point)) finishPalette(kItemNone);  // a click elsewhere dismisses
      return 0;
    }
    case WM_LBUTTONUP:
      // Choosing happens on release. A release outside every item neither chooses nor dismisses.
      if (const int item = itemAt(point); item != kItemNone) finishPalette(item);
      return 0;
    case WM_CAPTURECHANGED:
      // Losing capture to another window, for example through a system dialog, ends the palette
      // without a choice.
      if (reinterpret_cast<HWND>(lParam) != window) finishPalette(kItemNone);
      return 0;
    case WM_ACTIVATEAPP:
      // Switching to another application dismisses the palette.
      if (!wParam) finishPalette(kItemNone);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

void ColorButton::openPalette() {
  if (palette_.hwnd() || !button_) return;

  // Below the button, or above it when the screen ends there.
  const SIZE size = paletteSize();
  RECT frame{0, 0, size.cx, size.cy};
  AdjustWindowRectEx(&frame, WS_POPUP | WS_BORDER, FALSE, WS_EX_TOOLWINDOW);
  const int width = frame.right - frame.left, height = frame.bottom - frame.top;
  RECT button;
  GetWindowRect(button_, &button);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(button_, MONITOR_DEFAULTTONEAREST), &monitor);
  // The palette is kept inside the work area's right edge, then its left edge, so the left edge
  // wins when the screen is too narrow. For example, with a 1920 right edge, a 160-pixel width and
  // a button at 1850, x becomes 1760.
  int x = std::min(static_cast<int>(button.left), static_cast<int>(monitor.rcWork.right) - width);
  int y = static_cast<int>(button.bottom);
  if (y + height > monitor.rcWork.bottom) y = static_cast<int>(button.top) - height;
  x = std::max(x, static_cast<int>(monitor.rcWork.left));

  // The current colour starts hot, so Enter at once keeps it.
  hot_ = color_ == kAutomatic && hasAutomatic() ? kItemAutomatic : kItemNone;
  for (int i = 0; i < colorCount() && hot_ == kItemNone; ++i)
    if (colors_[i] == color_) hot_ = i;
  paletteDone_ = false;
  chosen_ = kItemNone;
  if (!palette_.create(x, y, width, height, GetAncestor(button_, GA_ROOT))) return;
  const HWND palette = palette_.hwnd();
  ShowWindow(palette, SW_SHOWNA);
  UpdateWindow(palette);
  SetCapture(palette);

  // The palette's own loop, as a menu's: keys are the palette's wherever they
  // are aimed, and the loop ends with a choice or a dismissal.
  while (!paletteDone_) {
    MSG message;
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got <= 0) {
      // WM_QUIT is posted again, so the program's own loop still ends after the palette closes.
      if (got == 0) PostQuitMessage(static_cast<int>(message.wParam));
      break;
    }
    switch (message.message) {
      case WM_KEYDOWN:
        if (message.wParam == VK_ESCAPE) finishPalette(kItemNone);
        else if (message.wParam == VK_RETURN || message.wParam == VK_SPACE) {
          if (hot_ != kItemNone) finishPalette(hot_);
        } else moveHot(static_cast<int>(message.wParam));
        continue;
      case WM_SYSKEYDOWN:
        // Alt and other system keys dismiss the palette, as they would a menu.
        finishPalette(kItemNone);
        continue;
      case WM_KEYUP:
      case WM_CHAR:
      case WM_SYSKEYUP:
      case WM_SYSCHAR:
        continue;
      default:
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
  }

  // Set before the capture is released and the window destroyed, so the WM_CAPTURECHANGED and
  // destruction messages that follow go to the default handler instead of finishPalette.
  paletteDone_ = true;  // also after the end of the program's loop
  if (GetCapture() == palette) ReleaseCapture();
  DestroyWindow(palette);

  if (chosen_ == kItemAutomatic) {
    updateColor(kAutomatic);
  } else if (chosen_ >= 0 && chosen_ < colorCount()) {
    updateColor(colors_[chosen_]);
  } else if (chosen_ == otherItem() && hasOther() && chooseOtherColor) {
    COLORREF color = shownColor();
    if (chooseOtherColor(GetAncestor(button_, GA_ROOT), color)) updateColor(color);
  }
}

}  // namespace plenvok::ui
