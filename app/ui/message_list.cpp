/*
 * Subclasses a list box so that each string it adds or inserts widens the horizontal extent to
 * that string's measured width plus a margin. Emptying the list sets the extent back to zero, and
 * the subclass removes itself when the window is destroyed.
 */
#include "ui/message_list.h"

#include <commctrl.h>


namespace plenvok::ui {

namespace {

// Room beside the text, as the list box leaves it on the left.
constexpr int kMargin = 6;

int textWidth(HWND list, const wchar_t* text) {
  HDC dc = GetDC(list);
  HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(list, WM_GETFONT, 0, 0)));
  SIZE size{};
  GetTextExtentPoint32W(dc, text, lstrlenW(text), &size);
  SelectObject(dc, previous);
  ReleaseDC(list, dc);
  return size.cx + kMargin;
}

LRESULT CALLBACK extentProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
  switch (message) {
    case LB_ADDSTRING:
    case LB_INSERTSTRING: {
      // The default handling runs first, so only a string the list box actually took (a
      // non-negative index) is measured.
      const LRESULT result = DefSubclassProc(list, message, wParam, lParam);
      if (result >= 0 && lParam) {
        const int width = textWidth(list, reinterpret_cast<const wchar_t*>(lParam));
        // The extent only grows; deleting single lines never narrows it.
        if (width > horizontalExtent(list)) SendMessageW(list, LB_SETHORIZONTALEXTENT, width, 0);
      }
      return result;
    }
    case LB_RESETCONTENT:
      // After the extent is cleared, the reset itself goes on to the default handling below.
      SendMessageW(list, LB_SETHORIZONTALEXTENT, 0, 0);
      break;
    case WM_NCDESTROY:
      RemoveWindowSubclass(list, extentProc, 0);
      break;
    default:
      break;
  }
  return DefSubclassProc(list, message, wParam, lParam);
}

}  // namespace

void keepHorizontalExtent(HWND listBox) {
  if (listBox) SetWindowSubclass(listBox, extentProc, 0, 0);
}

int horizontalExtent(HWND listBox) {
  return static_cast<int>(SendMessageW(listBox, LB_GETHORIZONTALEXTENT, 0, 0));
}

}  // namespace plenvok::ui
