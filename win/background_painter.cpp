#include "win/background_painter.h"

#include <string>

namespace plenvok {
namespace {

// Relies on wchar_t being 16-bit UTF-16 on Windows, as char16_t is, so the string's buffer is
// passed unchanged.
const wchar_t* wide(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

HFONT makeFont(int height, int weight) {
  return CreateFontW(-height, 0, 0, 0, weight, FALSE, FALSE, FALSE, 0, OUT_TT_PRECIS, 0, CLEARTYPE_QUALITY, 0,
                     L"Segoe UI");
}

void fillRect(HDC dc, int x, int y, int width, int height, COLORREF colour) {
  // ExtTextOut with an opaque rectangle fills without creating a brush per line.
  SetBkColor(dc, colour);
  const RECT r{x, y, x + width, y + height};
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr);
}

void paintFill(HDC dc, int width, int height, const BackgroundLook& look) {
  switch (look.fill) {
    case kFillSolid:
      fillRect(dc, 0, 0, width, height, look.solidColour);
      break;
    case kFillVertical:
      // One line per row, row i coloured by i out of height; i stops at height - 1, and a zero
      // height draws nothing.
      for (int i = 0; i < height; ++i)
        fillRect(dc, 0, i, width, 1, gradientColour(look.startColour, look.endColour, i, height));
      break;
    case kFillHorizontal:
      for (int x = 0; x < width; ++x)
        fillRect(dc, x, 0, 1, height, gradientColour(look.startColour, look.endColour, x, width));
      break;
    default:
      break;  // left unpainted
  }
}

void drawText(HDC dc, int x, int y, const std::u16string& text) {
  TextOutW(dc, x, y, wide(text), static_cast<int>(text.size()));
}

}  // namespace

void paintBackground(HDC dc, const RECT& client, const BackgroundLook& look) {
  const int width = client.right - client.left;
  const int height = client.bottom - client.top;
  // fillRect sets the background colour on every line, so the caller's colour is saved first and
  // restored after the fill.
  const COLORREF oldBackground = GetBkColor(dc);
  paintFill(dc, width, height, look);
  SetBkColor(dc, oldBackground);

  // Transparent mode keeps TextOut from painting a box behind each text over the fill.
  const int oldMode = SetBkMode(dc, TRANSPARENT);
  const COLORREF oldColour = GetTextColor(dc);

  HFONT large = makeFont(58, 600);
  HGDIOBJ previous = SelectObject(dc, large);
  // The shadow is drawn first, 2 pixels right and down, so the white name drawn next covers all of
  // it except its lower right edge.
  SetTextColor(dc, GetSysColor(COLOR_BTNSHADOW));
  drawText(dc, 12, 4, look.productName);
  SetTextColor(dc, RGB(255, 255, 255));
  drawText(dc, 10, 2, look.productName);
  SelectObject(dc, previous);
  DeleteObject(large);

  HFONT small = makeFont(18, 400);
  previous = SelectObject(dc, small);
  SIZE extent{0, 0};
  GetTextExtentPoint32W(dc, wide(look.copyright), static_cast<int>(look.copyright.size()), &extent);
  if (look.copyright.empty()) {  // an empty text measures no height: take the font's
    TEXTMETRICW metrics;
    if (GetTextMetricsW(dc, &metrics)) extent.cy = metrics.tmHeight;
  }
  // In a 160-pixel area with text 25 pixels high, the texts start at y 131, leaving 4 pixels below
  // them.
  const int baseline = height - extent.cy - 4;
  drawText(dc, 10, baseline, look.copyright);
  drawText(dc, extent.cx + 16, baseline, look.webLink);
  SelectObject(dc, previous);
  DeleteObject(small);

  SetTextColor(dc, oldColour);
  SetBkMode(dc, oldMode);
}

bool frameStyles(uint32_t frame, DWORD& style, DWORD& exStyle) {
  constexpr DWORD kShown = WS_VISIBLE | WS_CLIPSIBLINGS;
  constexpr DWORD kButtons = WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
  constexpr DWORD kSunkenBorder = WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE | WS_EX_CLIENTEDGE | WS_EX_STATICEDGE;
  // Pins the combined bits to fixed values, so a change to any of these constants stops the build.
  static_assert((kShown | WS_CAPTION | kButtons) == 0x14CB0000 && kSunkenBorder == 0x00020301);
  switch (frame) {
    case kFrameCaptionAndButtons: style = kShown | WS_CAPTION | kButtons; exStyle = WS_EX_WINDOWEDGE; return true;
    case kFrameCaptionOnly:       style = kShown | WS_CAPTION;            exStyle = WS_EX_WINDOWEDGE; return true;
    case kFrameBordered:          style = kShown | WS_DLGFRAME;           exStyle = kSunkenBorder;    return true;
    case kFrameBackgroundOnly:    style = kShown;                         exStyle = 0;                return true;
    default: return false;
  }
}

}  // namespace plenvok
