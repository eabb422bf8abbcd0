/*
 * Wraps a tooltip control for a dialog page and, when needed, draws its tips itself. create makes
 * the topmost tooltip window, subclasses it and applies the parameters; addTool registers controls
 * by window handle with text from loadString, and the page passes mouse messages on through
 * relayEvent. When drawsItself holds (no balloon, and an icon or a non-empty description to show),
 * the subclass sizes the tip from layout during WM_WINDOWPOSCHANGING and paints label, icon,
 * separator and description. Every tip is kept inside its monitor's work area. The icon and a bold
 * font made on demand are owned and freed in the destructor.
 */
#include "ui/tool_tip.h"

#include <commctrl.h>

#include <algorithm>
#include <vector>

#include "res/resource.h"
#include "ui/dialog_controls.h"

namespace plenvok::ui {

// Loads the program icon at 32x32; when that fails icon_ stays null, layout leaves out the icon
// column and drawIcon draws nothing.
ToolTip::ToolTip() {
  icon_ = static_cast<HICON>(
      LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_PLENVOK), IMAGE_ICON, 32, 32, LR_DEFAULTCOLOR));
}

namespace {

constexpr int kPadding = 6;

// Moves a window about to be placed so that it lies inside the work area of
// its monitor (without resizing it).
void keepInsideWorkArea(HWND window, WINDOWPOS& position) {
  // Nothing to do when neither position nor size changes; otherwise any coordinate or size the
  // flags leave out comes from the current window rectangle.
  if ((position.flags & SWP_NOMOVE) && (position.flags & SWP_NOSIZE)) return;
  RECT now{};
  GetWindowRect(window, &now);
  const int x = (position.flags & SWP_NOMOVE) ? now.left : position.x;
  const int y = (position.flags & SWP_NOMOVE) ? now.top : position.y;
  const int width = (position.flags & SWP_NOSIZE) ? now.right - now.left : position.cx;
  const int height = (position.flags & SWP_NOSIZE) ? now.bottom - now.top : position.cy;
  const RECT placed{x, y, x + width, y + height};
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (!GetMonitorInfoW(MonitorFromRect(&placed, MONITOR_DEFAULTTONEAREST), &monitor)) return;
  const RECT& work = monitor.rcWork;
  // Clamps the right and bottom edges inside first, then the left and top, which win for a window
  // larger than the work area. Example: a work area from 0 to 1920 and width 300 turn x 1800 into
  // 1620 and x -20 into 0.
  const int left = std::max(static_cast<int>(work.left), std::min(x, static_cast<int>(work.right) - width));
  const int top = std::max(static_cast<int>(work.top), std::min(y, static_cast<int>(work.bottom) - height));
  if (left == x && top == y) return;
  position.x = left;
  position.y = top;
  // Clearing SWP_NOMOVE makes the system use the new x and y.
  position.flags &= ~SWP_NOMOVE;
}

}  // namespace

ToolTip::~ToolTip() {
  if (hwnd_) {
    // The subclass is removed first, so the destroy messages do not reach subclassProc while this
    // object is being torn down.
    RemoveWindowSubclass(hwnd_, subclassProc, 0);
    DestroyWindow(hwnd_);
  }
  if (boldFont_) DeleteObject(boldFont_);
  if (icon_) DestroyIcon(icon_);
}

bool ToolTip::create(HWND page) {
  // TTS_ALWAYSTIP shows tips even while the page's window is inactive, and TTS_NOPREFIX keeps
  // ampersands in the text; parameters set before create are applied here.
  DWORD style = WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX | TTS_NOFADE | TTS_NOANIMATE;
  if (params_.balloonTooltip) style |= TTS_BALLOON;
  hwnd_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, style, CW_USEDEFAULT, CW_USEDEFAULT,
                          CW_USEDEFAULT, CW_USEDEFAULT, page, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!hwnd_) return false;
  SetWindowSubclass(hwnd_, subclassProc, 0, reinterpret_cast<DWORD_PTR>(this));
  applyParams();
  return true;
}

void ToolTip::setParams(const ToolTipParams& params) {
  params_ = params;
  if (!hwnd_) return;
  // The balloon shape is a window style.
  LONG_PTR style = GetWindowLongPtrW(hwnd_, GWL_STYLE);
  // The balloon shape is toggled on the live window; colours and width are then reapplied.
  style = params_.balloonTooltip ? (style | TTS_BALLOON) : (style & ~static_cast<LONG_PTR>(TTS_BALLOON));
  SetWindowLongPtrW(hwnd_, GWL_STYLE, style);
  applyParams();
}

void ToolTip::setFixedWidth(int plainWidth, int withImageWidth) {
  plainWidth_ = plainWidth;
  withImageWidth_ = withImageWidth;
  applyParams();
}

void ToolTip::applyParams() {
  if (!hwnd_) return;
  // The maximum width follows params_.drawIcon even when the icon failed to load; a colour equal
  // to kDefaultToolTipColor leaves the control's own colour in place.
  const int width = params_.drawIcon ? withImageWidth_ : plainWidth_;
  SendMessageW(hwnd_, TTM_SETMAXTIPWIDTH, 0, width);
  if (params_.fillColor != kDefaultToolTipColor) SendMessageW(hwnd_, TTM_SETTIPBKCOLOR, params_.fillColor, 0);
  if (params_.textColor != kDefaultToolTipColor) SendMessageW(hwnd_, TTM_SETTIPTEXTCOLOR, params_.textColor, 0);
}

// Fails when there is no tooltip window, no such control or no text for it. The tool is keyed by
// the control's handle with the page as owner; the control copies the text during TTM_ADDTOOLW, so
// the local string may go.
bool ToolTip::addTool(HWND page, int controlId) {
  if (!hwnd_) return false;
  HWND control = GetDlgItem(page, controlId);
  if (!control) return false;
  std::wstring text = loadString(static_cast<UINT>(controlId));
  if (text.empty()) return false;
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.uFlags = TTF_IDISHWND;  // the page relays the mouse messages (relayEvent)
  tool.hwnd = page;
  tool.uId = reinterpret_cast<UINT_PTR>(control);
  tool.lpszText = text.data();
  return SendMessageW(hwnd_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool)) != FALSE;
}

std::wstring ToolTip::toolText(HWND page, int controlId) const {
  if (!hwnd_) return {};
  // The buffer's 1024 characters are passed in wParam as the limit for the copied text.
  std::vector<wchar_t> buffer(1024, L'\0');
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.hwnd = page;
  tool.uId = reinterpret_cast<UINT_PTR>(GetDlgItem(page, controlId));
  tool.lpszText = buffer.data();
  SendMessageW(hwnd_, TTM_GETTEXTW, buffer.size(), reinterpret_cast<LPARAM>(&tool));
  return buffer.data();
}

void ToolTip::activate(bool active) {
  if (hwnd_) SendMessageW(hwnd_, TTM_ACTIVATE, active, 0);
}

void ToolTip::relayEvent(MSG& message) {
  if (hwnd_) SendMessageW(hwnd_, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&message));
}

void ToolTip::setDescription(const std::wstring& description) {
  // An unchanged description does nothing; a changed one reapplies the parameters.
  if (description == description_) return;
  description_ = description;
  applyParams();
}

int ToolTip::toolCount() const {
  return hwnd_ ? static_cast<int>(SendMessageW(hwnd_, TTM_GETTOOLCOUNT, 0, 0)) : 0;
}

bool ToolTip::drawIcon(HDC dc, const RECT& iconArea) const {
  if (!icon_) return false;
  // Zero width and height make DrawIconEx use the icon's own size, here the 32x32 it was loaded
  // at.
  DrawIconEx(dc, iconArea.left, iconArea.top, icon_, 0, 0, 0, nullptr, DI_NORMAL);
  return true;
}

void ToolTip::drawSeparator(HDC dc, int x1, int x2, int y) const {
  // GradientFill takes 16-bit colour channels, so each 8-bit channel is shifted left by 8; the
  // rectangle is one pixel high, from kSeparatorTop to kSeparatorBottom between x1 and x2.
  TRIVERTEX vertices[2] = {
      {x1, y, static_cast<COLOR16>(GetRValue(kSeparatorTop) << 8), static_cast<COLOR16>(GetGValue(kSeparatorTop) << 8),
       static_cast<COLOR16>(GetBValue(kSeparatorTop) << 8), 0},
      {x2, y + 1, static_cast<COLOR16>(GetRValue(kSeparatorBottom) << 8),
       static_cast<COLOR16>(GetGValue(kSeparatorBottom) << 8), static_cast<COLOR16>(GetBValue(kSeparatorBottom) << 8),
       0},
  };
  // Vertex 0 is the upper-left corner and vertex 1 the lower-right one of the single gradient
  // rectangle.
  GRADIENT_RECT rect{0, 1};
  GradientFill(dc, vertices, 2, &rect, 1, GRADIENT_FILL_RECT_V);
}

bool ToolTip::drawsItself() const {
  // Balloon tips are always left to the control; otherwise custom drawing is needed for an icon,
  // or for a description that exists and is to be shown.
  return !params_.balloonTooltip && (params_.drawIcon || (params_.drawDescription && !description_.empty()));
}

HFONT ToolTip::labelFont() const {
  // Falls back to the stock GUI font when the tooltip has none. The bold copy is made once from
  // the font current at that moment and cached in boldFont_, hence the const_cast; if it cannot be
  // made, the normal font is used.
  HFONT font = hwnd_ ? reinterpret_cast<HFONT>(SendMessageW(hwnd_, WM_GETFONT, 0, 0)) : nullptr;
  if (!font) font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  if (!params_.boldLabel) return font;
  if (!boldFont_) {
    LOGFONTW bold{};
    GetObjectW(font, sizeof bold, &bold);
    bold.lfWeight = FW_BOLD;
    const_cast<ToolTip*>(this)->boldFont_ = CreateFontIndirectW(&bold);
  }
  return boldFont_ ? boldFont_ : font;
}

// Icon on the left; label, separator and description stacked beside it.
ToolTip::Layout ToolTip::layout(HDC dc, const std::wstring& label) const {
  // Padding is 6 pixels around and between parts, with half of it above and below the separator.
  // Example: with iconSize() 32 wide and withImageWidth_ 300, textLeft = 6 + 32 + 6 = 44 and
  // textWidth = 300 - 44 - 6 = 250.
  Layout l{};
  const bool withIcon = params_.drawIcon && icon_;
  const int width = withIcon ? withImageWidth_ : plainWidth_;
  const int textLeft = kPadding + (withIcon ? iconSize().cx + kPadding : 0);
  const int textWidth = width - textLeft - kPadding;
  l.icon = {kPadding, kPadding, kPadding + iconSize().cx, kPadding + iconSize().cy};

  HFONT normal = hwnd_ ? reinterpret_cast<HFONT>(SendMessageW(hwnd_, WM_GETFONT, 0, 0)) : nullptr;
  if (!normal) normal = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  HGDIOBJ previous = SelectObject(dc, labelFont());
  RECT measure{0, 0, textWidth, 0};
  // DT_CALCRECT only measures: with the width fixed, it returns the height of the wrapped label in
  // the label font selected above.
  DrawTextW(dc, label.c_str(), -1, &measure, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  l.label = {textLeft, kPadding, textLeft + textWidth, kPadding + (measure.bottom - measure.top)};
  int bottom = l.label.bottom;
  if (params_.drawDescription && !description_.empty()) {
    l.separator = {textLeft, bottom + kPadding / 2, textLeft + textWidth, bottom + kPadding / 2 + 1};
    SelectObject(dc, normal);
    // A positive maxDescriptionWidth narrows the description, never beyond textWidth; zero or less
    // uses the full text width.
    const int descriptionWidth = params_.maxDescriptionWidth > 0 ? std::min(textWidth, params_.maxDescriptionWidth * 2)
                                                                 : textWidth;
    RECT text{0, 0, descriptionWidth, 0};
    DrawTextW(dc, description_.c_str(), -1, &text, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    l.description = {textLeft, l.separator.bottom + kPadding / 2, textLeft + descriptionWidth,
                     l.separator.bottom + kPadding / 2 + (text.bottom - text.top)};
    bottom = l.description.bottom;
  }
  SelectObject(dc, previous);
  // The tip is at least as tall as the icon plus padding, and its width is the chosen fixed width,
  // not the text's.
  if (withIcon) bottom = std::max(bottom, static_cast<int>(l.icon.bottom));
  l.size = {width, bottom + kPadding};
  return l;
}

SIZE ToolTip::tipSize(HDC dc, const std::wstring& label) const { return layout(dc, label).size; }

void ToolTip::paintTip(HDC dc, const RECT& area, const std::wstring& label) const {
  const Layout l = layout(dc, label);
  // A colour equal to kDefaultToolTipColor falls back to the system tooltip background, text or
  // window-frame colour.
  const COLORREF fill = params_.fillColor != kDefaultToolTipColor ? params_.fillColor : GetSysColor(COLOR_INFOBK);
  const COLORREF text = params_.textColor != kDefaultToolTipColor ? params_.textColor : GetSysColor(COLOR_INFOTEXT);
  const COLORREF border =
      params_.borderColor != kDefaultToolTipColor ? params_.borderColor : GetSysColor(COLOR_WINDOWFRAME);
  HBRUSH fillBrush = CreateSolidBrush(fill);
  FillRect(dc, &area, fillBrush);
  DeleteObject(fillBrush);
  HBRUSH borderBrush = CreateSolidBrush(border);
  FrameRect(dc, &area, borderBrush);
  DeleteObject(borderBrush);

  // drawIcon draws nothing when the icon failed to load, matching the layout, which then has no
  // icon column.
  if (params_.drawIcon) drawIcon(dc, l.icon);
  SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, text);
  HGDIOBJ previous = SelectObject(dc, labelFont());
  RECT labelRect = l.label;
  DrawTextW(dc, label.c_str(), -1, &labelRect, DT_WORDBREAK | DT_NOPREFIX);
  if (params_.drawDescription && !description_.empty()) {
    if (params_.drawSeparator) drawSeparator(dc, l.separator.left, l.separator.right, l.separator.top);
    // The description uses the tooltip's normal font, as in layout, so the painted text fits the
    // measured rectangle.
    HFONT normal = hwnd_ ? reinterpret_cast<HFONT>(SendMessageW(hwnd_, WM_GETFONT, 0, 0)) : nullptr;
    SelectObject(dc, normal ? normal : GetStockObject(DEFAULT_GUI_FONT));
    RECT descriptionRect = l.description;
    DrawTextW(dc, description_.c_str(), -1, &descriptionRect, DT_WORDBREAK | DT_NOPREFIX);
  }
  SelectObject(dc, previous);
}

std::wstring ToolTip::currentToolText() const {
  std::vector<wchar_t> buffer(1024, L'\0');
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.lpszText = buffer.data();
  // Asks for the tool now shown, so having no current tool gives an empty string; its text then
  // goes into the same 1024-character buffer.
  if (!SendMessageW(hwnd_, TTM_GETCURRENTTOOLW, 0, reinterpret_cast<LPARAM>(&tool))) return {};
  SendMessageW(hwnd_, TTM_GETTEXTW, buffer.size(), reinterpret_cast<LPARAM>(&tool));
  return buffer.data();
}

LRESULT CALLBACK ToolTip::subclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                              DWORD_PTR self) {
  auto& tip = *reinterpret_cast<ToolTip*>(self);
  if (message == WM_WINDOWPOSCHANGING) {
    auto& position = *reinterpret_cast<WINDOWPOS*>(lParam);
    // Before the control resizes the tip, a self-drawn tip replaces the size with the layout's,
    // measured on the window's DC with the current tool's text.
    if (tip.drawsItself() && !(position.flags & SWP_NOSIZE)) {
      HDC dc = GetDC(window);
      const SIZE size = tip.tipSize(dc, tip.currentToolText());
      ReleaseDC(window, dc);
      position.cx = size.cx;
      position.cy = size.cy;
    }
    // The control keeps the tip it sized on the screen; one that draws
    // itself is larger, and any tip belongs inside the work area.
    keepInsideWorkArea(window, position);
  }
  // Both painting paths run paintTip over the whole client area, WM_PRINTCLIENT with the DC from
  // wParam; other messages, and every message of tips the control draws, go to the default
  // processing.
  if (tip.drawsItself()) {
    switch (message) {
      case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        RECT client;
        GetClientRect(window, &client);
        tip.paintTip(dc, client, tip.currentToolText());
        EndPaint(window, &ps);
        return 0;
      }
      case WM_PRINTCLIENT: {
        RECT client;
        GetClientRect(window, &client);
        tip.paintTip(reinterpret_cast<HDC>(wParam), client, tip.currentToolText());
        return 0;
      }
      default:
        break;
    }
  }
  return DefSubclassProc(window, message, wParam, lParam);
}

}  // namespace plenvok::ui
