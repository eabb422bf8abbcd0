#include "main_sheet.h"

#include <algorithm>
#include <utility>

#include "application.h"
#include "res/resource.h"
#include "ui/message_box.h"
#include "ui/picture_button.h"

namespace plenvok::app {

namespace {
constexpr COLORREF kLogoBackground = RGB(240, 240, 240);
}  // namespace

MainSheet::MainSheet(std::wstring caption, std::function<void(int pageTemplateId)> helpHandler)
    : ui::PropertySheetBase(std::move(caption)), helpHandler_(std::move(helpHandler)) {
  setIcon(IDI_PLENVOK);
}

MainSheet::~MainSheet() {
  if (logo_) DeleteObject(logo_);
}

void MainSheet::onInitDialog() {
  centreOnWorkArea();
  if (!logo_)
    logo_ = static_cast<HBITMAP>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDB_LOGO), IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR));
  BITMAP info{};
  if (logo_ && GetObjectW(logo_, sizeof info, &info)) {
    logoWidth_ = info.bmWidth;
    logoHeight_ = info.bmHeight;
  } else {
    logoWidth_ = 152;
    logoHeight_ = 26;
  }
}

void MainSheet::centreOnWorkArea() {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  RECT window{};
  if (!GetWindowRect(hwnd(), &window) ||
      !GetMonitorInfoW(MonitorFromWindow(hwnd(), MONITOR_DEFAULTTOPRIMARY), &monitor))
    return;
  const RECT& work = monitor.rcWork;
  const int width = window.right - window.left, height = window.bottom - window.top;
  const int x = work.left + std::max(0L, (work.right - work.left - width) / 2);
  const int y = work.top + std::max(0L, (work.bottom - work.top - height) / 2);
  SetWindowPos(hwnd(), nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

POINT MainSheet::logoPosition() const {
  RECT client{};
  GetClientRect(hwnd(), &client);
  return {client.left + 6, client.bottom - logoHeight_ - 4};
}

bool MainSheet::confirmClose() {
  // Asked once already: the program ends as soon as the jobs have stopped.
  if (closingAfterJobs_) return false;
  // Under a running job the busy page asks whether to cancel it; Yes
  // cancels every job and ends the program once they have stopped.
  if (ui::PropertyPage* page = busyPage()) {
    showPage(*page);
    if (!page->askToCancelJob()) return false;
    cancelJobs();
    if (!busyPage()) return true;  // it ended while the question was open
    closingAfterJobs_ = true;
    return false;
  }
  return ui::showMessageBox(hwnd(), L"Do you want to close the application?", kProductTitle,
                            MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void MainSheet::endSheet() {
  defaultProcessing(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(hwnd(), IDCANCEL)));
}

void MainSheet::paintLogo() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd(), &ps);
  if (logo_) {
    const POINT at = logoPosition();
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ previous = SelectObject(memory, logo_);
    // The logo is drawn on the usual dialog face colour; letting that colour
    // through keeps it seamless on systems whose face is a shade off.
    TransparentBlt(dc, at.x, at.y, logoWidth_, logoHeight_, memory, 0, 0, logoWidth_, logoHeight_, kLogoBackground);
    SelectObject(memory, previous);
    DeleteDC(memory);
  }
  EndPaint(hwnd(), &ps);
}

bool MainSheet::preTranslateMessage(MSG& message) {
  if (message.message == WM_KEYDOWN || message.message == WM_SYSKEYDOWN) {
    // From the first navigation key on, picture buttons show their focus.
    if (message.wParam == VK_TAB || message.wParam == VK_MENU ||
        (message.wParam >= VK_LEFT && message.wParam <= VK_DOWN))
      ui::PictureButton::keyboardUsed(hwnd());
  }
  // F1 anywhere in the sheet is the Help command. This is its only way in:
  // the WM_HELP that the same key press also produces is not handled, so one
  // press runs Help once.
  if (message.message == WM_KEYDOWN && message.wParam == VK_F1 && GetKeyState(VK_SHIFT) >= 0 &&
      GetKeyState(VK_CONTROL) >= 0 && GetKeyState(VK_MENU) >= 0) {
    SendMessageW(hwnd(), WM_COMMAND, MAKEWPARAM(kHelpCommand, 0), 0);
    return true;
  }
  return false;
}

bool MainSheet::handleMessage(UINT message, WPARAM wParam, LPARAM, LRESULT& result) {
  switch (message) {
    case WM_PAINT:
      paintLogo();
      result = 0;
      return true;
    case WM_COMMAND:
      if (LOWORD(wParam) == kHelpCommand) {
        if (helpHandler_) {
          const ui::PropertyPage* page = activePage();
          helpHandler_(page ? page->templateId() : 0);
        }
        result = 0;
        return true;
      }
      if ((LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) && !confirmClose()) {
        result = 0;
        return true;
      }
      return false;
    case WM_HELP:
      result = TRUE;  // F1 was handled as the key (preTranslateMessage)
      return true;
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) != SC_CLOSE) return false;
      [[fallthrough]];
    case WM_CLOSE:
      // Closing the window is the Cancel button once the user agreed.
      if (confirmClose()) endSheet();
      result = 0;
      return true;
    default:
      if (message == ui::PropertyPage::jobEndedMessage()) {
        if (closingAfterJobs_ && !busyPage()) endSheet();
        result = 0;
        return true;
      }
      return false;
  }
}

}  // namespace plenvok::app
