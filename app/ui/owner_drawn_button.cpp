/*
 * Draws owner-drawn buttons: the face with the visual style when a theme opens, else the classic
 * frame, then a centred icon and the focus rectangle. For a disabled button, drawDisabledIcon
 * reads the icon's colour and mask bitmaps as 32-bit pixels. It builds a lighter,
 * half-transparent, premultiplied copy and alpha-blends it onto the face.
 */
#include "ui/owner_drawn_button.h"

#include <uxtheme.h>
#include <vsstyle.h>

#include <cstdint>
#include <vector>

namespace plenvok::ui {

namespace {

// The pixels of one of an icon's bitmaps as 32-bit top-down rows.
bool iconPixels(HBITMAP bitmap, int size, std::vector<uint32_t>& pixels) {
  BITMAPINFO info{};
  // A negative height asks for top-down rows, so pixel i lies in row i / size.
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), size, -size, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  pixels.assign(static_cast<size_t>(size) * static_cast<size_t>(size), 0);
  HDC screen = GetDC(nullptr);
  const int rows = GetDIBits(screen, bitmap, 0, static_cast<UINT>(size), pixels.data(), &info, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  // Success needs every row; a partial read counts as failure.
  return rows == size;
}

}  // namespace

void drawButtonFace(const DRAWITEMSTRUCT& item) {
  RECT rect = item.rcItem;
  const bool pushed = item.itemState & ODS_SELECTED;
  const bool disabled = item.itemState & ODS_DISABLED;
  if (HTHEME theme = OpenThemeData(item.hwndItem, L"Button")) {
    // Disabled takes precedence over pressed.
    const int state = disabled ? PBS_DISABLED : pushed ? PBS_PRESSED : PBS_NORMAL;
    // The parent's background goes down first so it shows around the themed button's rounded
    // corners.
    DrawThemeParentBackground(item.hwndItem, item.hDC, &rect);
    DrawThemeBackground(theme, item.hDC, BP_PUSHBUTTON, state, &rect, nullptr);
    CloseThemeData(theme);
  } else {
    DrawFrameControl(item.hDC, &rect, DFC_BUTTON, DFCS_BUTTONPUSH | (pushed ? DFCS_PUSHED : 0));
  }
}

void drawButtonFocus(const DRAWITEMSTRUCT& item) {
  if (!(item.itemState & ODS_FOCUS) || (item.itemState & ODS_NOFOCUSRECT)) return;
  RECT focus = item.rcItem;
  InflateRect(&focus, -3, -3);
  DrawFocusRect(item.hDC, &focus);
}

void drawIconButton(const DRAWITEMSTRUCT& item, HICON icon, int iconSize) {
  drawButtonFace(item);
  if (icon) {
    const RECT& area = item.rcItem;
    const int pushed = (item.itemState & ODS_SELECTED) ? 1 : 0;
    // The icon is centred and moves one pixel right and down while pushed: a 40-pixel area with a
    // 16-pixel icon puts it at left + 12, or left + 13 pushed.
    const int x = area.left + (area.right - area.left - iconSize) / 2 + pushed;
    const int y = area.top + (area.bottom - area.top - iconSize) / 2 + pushed;
    if (item.itemState & ODS_DISABLED)
      drawDisabledIcon(item.hDC, x, y, icon, iconSize);
    else
      DrawIconEx(item.hDC, x, y, icon, iconSize, iconSize, 0, nullptr, DI_NORMAL);
  }
  drawButtonFocus(item);
}

void drawDisabledIcon(HDC dc, int x, int y, HICON icon, int iconSize) {
  ICONINFO info{};
  if (!GetIconInfo(icon, &info)) return;
  std::vector<uint32_t> colour, mask;
  // An icon without a colour bitmap is not drawn at all when disabled.
  const bool read = info.hbmColor && iconPixels(info.hbmColor, iconSize, colour) &&
                    iconPixels(info.hbmMask, iconSize, mask);
  // GetIconInfo hands out bitmaps the caller must delete, so both go before the read result is
  // checked.
  if (info.hbmColor) DeleteObject(info.hbmColor);
  if (info.hbmMask) DeleteObject(info.hbmMask);
  if (!read) return;

  // Icons with an alpha channel use it; older ones their mask (white: transparent).
  bool hasAlpha = false;
  // A single non-zero alpha byte marks the icon as one with an alpha channel.
  for (uint32_t pixel : colour) hasAlpha = hasAlpha || (pixel >> 24) != 0;

  BITMAPINFO out{};
  out.bmiHeader = {sizeof(BITMAPINFOHEADER), iconSize, -iconSize, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP faded = CreateDIBSection(dc, &out, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!faded) return;
  auto* pixels = static_cast<uint32_t*>(bits);
  for (size_t i = 0; i < colour.size(); ++i) {
    const uint32_t c = colour[i];
    const uint32_t opacity = hasAlpha ? c >> 24 : ((mask[i] & 0xFFFFFF) ? 0 : 255);
    // Grey uses the 0.299/0.587/0.114 luminance weights: pure red (255) gives 76.
    const uint32_t grey = (((c >> 16) & 0xFF) * 299 + ((c >> 8) & 0xFF) * 587 + (c & 0xFF) * 114) / 1000;
    // Lighter and half transparent, so the face shows through.
    const uint32_t light = 128 + grey / 2;
    const uint32_t alpha = opacity / 2;
    const uint32_t premultiplied = light * alpha / 255;
    // AlphaBlend with AC_SRC_ALPHA expects premultiplied colour channels, hence the scaling above.
    pixels[i] = alpha << 24 | premultiplied << 16 | premultiplied << 8 | premultiplied;
  }
  GdiFlush();
  HDC memory = CreateCompatibleDC(dc);
  HGDIOBJ previous = SelectObject(memory, faded);
  // A constant alpha of 255 leaves only the per-pixel alpha at work.
  const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  AlphaBlend(dc, x, y, iconSize, iconSize, memory, 0, 0, iconSize, iconSize, blend);
  SelectObject(memory, previous);
  DeleteDC(memory);
  DeleteObject(faded);
}

}  // namespace plenvok::ui
