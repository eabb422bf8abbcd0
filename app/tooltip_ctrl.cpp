/*
 * Wraps a common-controls tooltip window that gets its tool texts from the string table, and can
 * show a description with an icon as the tip's title line. Parameters, fixed widths and the
 * description can be set before or after create. They are only stored while no window exists, and
 * applyParams pushes all of them to the window once it does. Every message-sending method does
 * nothing, or returns an empty result, when the window is missing. The icon is loaded once by the
 * constructor and is also drawn directly by drawIcon and drawSeparator for tips that paint
 * themselves.
 */
#include "tooltip_ctrl.h"

#include <commctrl.h>

#include <vector>

#include "res/resource.h"
#include "ui/dialog_controls.h"

CMyToolTipCtrl::CMyToolTipCtrl() {
  // A failed load leaves icon_ null: drawIcon then returns false, and the title line is sent
  // without an icon.
  icon_ = static_cast<HICON>(
      LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_PLENVOK), IMAGE_ICON, 32, 32, LR_DEFAULTCOLOR));
}

CMyToolTipCtrl::~CMyToolTipCtrl() {
  if (hwnd_) DestroyWindow(hwnd_);
  if (icon_) DestroyIcon(icon_);
}

bool CMyToolTipCtrl::create(HWND page) {
  DWORD style = WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX;
  // Balloon parameters set before create take effect here. Later changes go through setParams.
  if (params_.balloonTooltip) style |= TTS_BALLOON;
  hwnd_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, style, CW_USEDEFAULT, CW_USEDEFAULT,
                          CW_USEDEFAULT, CW_USEDEFAULT, page, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!hwnd_) return false;
  // Sends the width, colours and title stored before the window existed.
  applyParams();
  return true;
}

void CMyToolTipCtrl::setParams(const ToolTipParams& params) {
  params_ = params;
  if (!hwnd_) return;
  // The balloon shape is a window style.
  LONG_PTR style = GetWindowLongPtrW(hwnd_, GWL_STYLE);
  // Only the TTS_BALLOON bit changes. Every other style bit, such as TTS_ALWAYSTIP, is kept.
  style = params_.balloonTooltip ? (style | TTS_BALLOON) : (style & ~static_cast<LONG_PTR>(TTS_BALLOON));
  SetWindowLongPtrW(hwnd_, GWL_STYLE, style);
  applyParams();
}

void CMyToolTipCtrl::setFixedWidth(int plainWidth, int withImageWidth) {
  plainWidth_ = plainWidth;
  withImageWidth_ = withImageWidth;
  applyParams();
}

void CMyToolTipCtrl::applyParams() {
  if (!hwnd_) return;
  // A tip with an icon gets the wider width. For example, with setFixedWidth(300, 350) and
  // drawIcon set, the limit is 350.
  const int width = params_.drawIcon ? withImageWidth_ : plainWidth_;
  SendMessageW(hwnd_, TTM_SETMAXTIPWIDTH, 0, width);
  // Colours equal to kDefaultToolTipColor are not sent, so the control keeps the system colours.
  if (params_.fillColor != kDefaultToolTipColor) SendMessageW(hwnd_, TTM_SETTIPBKCOLOR, params_.fillColor, 0);
  if (params_.textColor != kDefaultToolTipColor) SendMessageW(hwnd_, TTM_SETTIPTEXTCOLOR, params_.textColor, 0);
  // The description and the icon travel as the tip's title line.
  if (params_.drawDescription && !description_.empty())
    SendMessageW(hwnd_, TTM_SETTITLEW, params_.drawIcon && icon_ ? reinterpret_cast<WPARAM>(icon_) : TTI_NONE,
                 reinterpret_cast<LPARAM>(description_.c_str()));
  else
    SendMessageW(hwnd_, TTM_SETTITLEW, TTI_NONE, reinterpret_cast<LPARAM>(L""));
}

bool CMyToolTipCtrl::addTool(HWND page, int controlId) {
  if (!hwnd_) return false;
  HWND control = GetDlgItem(page, controlId);
  if (!control) return false;
  // The control id doubles as a string id. A control without a text is left without a tool, and
  // the call returns false.
  std::wstring text = ui::loadString(static_cast<UINT>(controlId));
  if (text.empty()) return false;
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  // TTF_IDISHWND makes uId the control's handle. TTF_SUBCLASS lets the tooltip see the control's
  // mouse messages without relayEvent.
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = page;
  tool.uId = reinterpret_cast<UINT_PTR>(control);
  tool.lpszText = text.data();
  return SendMessageW(hwnd_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool)) != FALSE;
}

std::wstring CMyToolTipCtrl::toolText(HWND page, int controlId) const {
  if (!hwnd_) return {};
  std::vector<wchar_t> buffer(1024, L'\0');
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.hwnd = page;
  // The tool is found by the same page and control handle that addTool registered.
  tool.uId = reinterpret_cast<UINT_PTR>(GetDlgItem(page, controlId));
  tool.lpszText = buffer.data();
  SendMessageW(hwnd_, TTM_GETTEXTW, buffer.size(), reinterpret_cast<LPARAM>(&tool));
  // Reads up to the first null, so an unknown tool gives the buffer's initial empty text.
  return buffer.data();
}

void CMyToolTipCtrl::activate(bool active) {
  if (hwnd_) SendMessageW(hwnd_, TTM_ACTIVATE, active, 0);
}

void CMyToolTipCtrl::relayEvent(MSG& message) {
  if (hwnd_) SendMessageW(hwnd_, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&message));
}

void CMyToolTipCtrl::setDescription(const std::wstring& description) {
  // Resending the same description is skipped, which spares a TTM_SETTITLEW on every call.
  if (description == description_) return;
  description_ = description;
  applyParams();
}

int CMyToolTipCtrl::toolCount() const {
  return hwnd_ ? static_cast<int>(SendMessageW(hwnd_, TTM_GETTOOLCOUNT, 0, 0)) : 0;
}

bool CMyToolTipCtrl::drawIcon(HDC dc, const RECT& iconArea) const {
  if (!icon_) return false;
  // Widths and heights of 0 with DI_NORMAL draw the icon at its own size from the area's top-left,
  // whatever the area's size.
  DrawIconEx(dc, iconArea.left, iconArea.top, icon_, 0, 0, 0, nullptr, DI_NORMAL);
  return true;
}

void CMyToolTipCtrl::drawSeparator(HDC dc, int x1, int x2, int y) const {
  // COLOR16 channels are 16-bit, so each 8-bit channel moves to the high byte. For example, 0x80
  // becomes 0x8000.
  TRIVERTEX vertices[2] = {
      {x1, y, static_cast<COLOR16>(GetRValue(kSeparatorTop) << 8), static_cast<COLOR16>(GetGValue(kSeparatorTop) << 8),
       static_cast<COLOR16>(GetBValue(kSeparatorTop) << 8), 0},
      {x2, y + 1, static_cast<COLOR16>(GetRValue(kSeparatorBottom) << 8),
       static_cast<COLOR16>(GetGValue(kSeparatorBottom) << 8), static_cast<COLOR16>(GetBValue(kSeparatorBottom) << 8),
       0},
  };
  // The rectangle runs from row y to y + 1, so one row is filled. With a vertical gradient, that
  // row takes the top colour.
  GRADIENT_RECT rect{0, 1};
  GradientFill(dc, vertices, 2, &rect, 1, GRADIENT_FILL_RECT_V);
}
