/*
 * Draws owner-drawn picture buttons. attach loads the bitmap resource once and sets the button's
 * text to "Open " plus its target, and draw paints the parent's background, the bitmap centred
 * (one pixel down and right while pushed) and a focus rectangle. A file-wide handle records the
 * one top-level window in which the keyboard has been used. draw shows focus only for buttons
 * under that window, and keyboardUsed repaints the focused control when the recorded window
 * changes.
 */
#include "ui/picture_button.h"

#include <uxtheme.h>

#include <utility>

namespace plenvok::ui {

namespace {
// The top-level window in which the keyboard has been used (the program has
// one at a time).
HWND keyboardWindow = nullptr;
}  // namespace

// Returns early when the window is already recorded, so repeated navigation keys cause no repaint;
// only the focused control is invalidated, without erasing, since it is the one whose focus
// rectangle may now appear.
void PictureButton::keyboardUsed(HWND topLevel) {
  if (keyboardWindow == topLevel) return;
  keyboardWindow = topLevel;
  if (HWND focus = GetFocus()) InvalidateRect(focus, nullptr, FALSE);
}

PictureButton::PictureButton(int controlId, int bitmapId, std::wstring target)
    : controlId_(controlId), bitmapId_(bitmapId), target_(std::move(target)) {}

PictureButton::~PictureButton() {
  if (bitmap_) DeleteObject(bitmap_);
}

void PictureButton::attach(HWND dialog) {
  // Loads on the first attach only, so a later attach (from addPictureButton and again at
  // WM_INITDIALOG) reuses the bitmap; size_ stays zero when loading or GetObjectW fails.
  if (!bitmap_) {
    bitmap_ = static_cast<HBITMAP>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(bitmapId_), IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR));
    BITMAP info{};
    if (bitmap_ && GetObjectW(bitmap_, sizeof info, &info)) size_ = {info.bmWidth, info.bmHeight};
  }
  // The text is only an accessible name and draw never paints it; a missing control leaves it
  // unset.
  if (HWND button = GetDlgItem(dialog, controlId_)) {
    const std::wstring tip = L"Open " + target_;
    SetWindowTextW(button, tip.c_str());  // read by screen readers; never drawn
  }
}

void PictureButton::draw(const DRAWITEMSTRUCT& item) const {
  const RECT& area = item.rcItem;
  // The picture sits on the page itself (white on a themed page), not in a
  // button-face box.
  RECT background = area;
  // Asks the parent to paint its own background under the button; when that fails, fills with the
  // brush the parent returns for WM_CTLCOLORBTN.
  if (FAILED(DrawThemeParentBackground(item.hwndItem, item.hDC, &background)))
    FillRect(item.hDC, &area, reinterpret_cast<HBRUSH>(SendMessageW(GetParent(item.hwndItem), WM_CTLCOLORBTN,
                                                                     reinterpret_cast<WPARAM>(item.hDC),
                                                                     reinterpret_cast<LPARAM>(item.hwndItem))));
  if (bitmap_) {
    // Example: a 40x30 area and a 32x24 bitmap give x = left + 4 and y = top + 3, or left + 5 and
    // top + 4 while pushed.
    const int pressed = (item.itemState & ODS_SELECTED) ? 1 : 0;
    const int x = area.left + (area.right - area.left - size_.cx) / 2 + pressed;
    const int y = area.top + (area.bottom - area.top - size_.cy) / 2 + pressed;
    // The bitmap is copied as is (SRCCOPY, no transparency) through a temporary memory DC and
    // deselected before the DC is deleted, so it stays usable for the next paint.
    HDC memory = CreateCompatibleDC(item.hDC);
    HGDIOBJ previous = SelectObject(memory, bitmap_);
    BitBlt(item.hDC, x, y, size_.cx, size_.cy, memory, 0, 0, SRCCOPY);
    SelectObject(memory, previous);
    DeleteDC(memory);
  }
  // Focus shows only when the button has it, the item's state does not hide focus cues, and the
  // keyboard has been used in this button's top-level window; the rectangle is inset one pixel
  // inside the edge.
  const bool showFocus = (item.itemState & ODS_FOCUS) && !(item.itemState & ODS_NOFOCUSRECT) &&
                         GetAncestor(item.hwndItem, GA_ROOT) == keyboardWindow;
  if (showFocus) {
    RECT focus = area;
    InflateRect(&focus, -1, -1);
    DrawFocusRect(item.hDC, &focus);
  }
}

}  // namespace plenvok::ui
