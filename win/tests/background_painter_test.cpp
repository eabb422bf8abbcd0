// Painting an installer's background, read back from a memory bitmap: the
// gradients line by line, the solid fill, and the texts where they belong.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "win/background_painter.h"

namespace plenvok {
namespace {

// A top-down 32-bit bitmap selected into a memory device context.
class MemoryBitmap {
 public:
  // A negative biHeight makes the bitmap top-down, so pixel (x, y) is element y * width + x of
  // bits_; each 32-bit pixel holds blue in its low byte, then green, then red.
  MemoryBitmap(int width, int height) : width_(width), height_(height) {
    dc_ = CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bits_ = static_cast<uint32_t*>(bits);
    // Selecting the bitmap sends drawing on dc_ into bits_; the destructor selects previous_ back
    // before deleting the bitmap, because a bitmap still selected into a context should not be
    // deleted.
    previous_ = SelectObject(dc_, bitmap_);
  }
  ~MemoryBitmap() {
    SelectObject(dc_, previous_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  MemoryBitmap(const MemoryBitmap&) = delete;
  MemoryBitmap& operator=(const MemoryBitmap&) = delete;

  HDC dc() const { return dc_; }
  RECT rect() const { return {0, 0, width_, height_}; }
  // As a COLORREF (0x00BBGGRR).
  COLORREF pixel(int x, int y) const {
    // GDI may batch drawing calls, so they are flushed before the bits are read.
    GdiFlush();
    const uint32_t bgra = bits_[static_cast<size_t>(y) * width_ + x];
    return RGB((bgra >> 16) & 0xFF, (bgra >> 8) & 0xFF, bgra & 0xFF);
  }
  void fill(COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    const RECT all = rect();
    FillRect(dc_, &all, brush);
    DeleteObject(brush);
  }
  std::vector<uint32_t> pixels() const {
    GdiFlush();
    return std::vector<uint32_t>(bits_, bits_ + static_cast<size_t>(width_) * height_);
  }

 private:
  int width_, height_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ previous_ = nullptr;
  uint32_t* bits_ = nullptr;
};

constexpr COLORREF kBlack = RGB(0, 0, 0), kWhite = RGB(255, 255, 255);

// solidColour takes the start colour, so a solid fill paints the start colour.
BackgroundLook fillOnly(uint32_t fill, COLORREF start, COLORREF end) {
  BackgroundLook look;
  look.fill = fill;
  look.startColour = start;
  look.endColour = end;
  look.solidColour = start;
  return look;
}

// Row i of n rows is expected at start + (end - start) * i / n, truncated: with 255 rows row i is
// i, and with 100 rows row 50 is 127 (from 127.5) and the last row is 252 (from 252.45), never
// reaching white.
TEST(BackgroundPainter, VerticalGradientGivesRowIItsShareOfTheWayAndStopsShortOfTheEnd) {
  MemoryBitmap over255(3, 255);
  paintBackground(over255.dc(), over255.rect(), fillOnly(kFillVertical, kBlack, kWhite));
  for (int i = 0; i < 255; ++i) {
    ASSERT_EQ(over255.pixel(0, i), RGB(i, i, i)) << "row " << i;
    ASSERT_EQ(over255.pixel(2, i), RGB(i, i, i)) << "row " << i;
  }

  MemoryBitmap over100(3, 100);
  paintBackground(over100.dc(), over100.rect(), fillOnly(kFillVertical, kBlack, kWhite));
  EXPECT_EQ(over100.pixel(1, 0), kBlack);
  EXPECT_EQ(over100.pixel(1, 50), RGB(127, 127, 127));
  EXPECT_EQ(over100.pixel(1, 99), RGB(252, 252, 252));
}

// Column 1 of 2 is halfway: red falls from 255 by 127.5, which truncates to 127 and leaves 128,
// while blue rises from 0 to 127.
TEST(BackgroundPainter, HorizontalGradientTruncatesFallingComponentsTowardsZero) {
  MemoryBitmap bitmap(2, 4);
  paintBackground(bitmap.dc(), bitmap.rect(), fillOnly(kFillHorizontal, RGB(255, 0, 0), RGB(0, 0, 255)));
  for (int y = 0; y < 4; ++y) {
    EXPECT_EQ(bitmap.pixel(0, y), RGB(255, 0, 0));
    EXPECT_EQ(bitmap.pixel(1, y), RGB(128, 0, 127));
  }
}

// Fill values 3 and 0xFFFFFFFF are neither solid nor gradient fills, so the colour filled in
// beforehand must survive at every pixel.
TEST(BackgroundPainter, SolidFillCoversTheWholeAreaAndUnknownFillsLeaveItAlone) {
  const COLORREF teal = RGB(3, 130, 140), before = RGB(9, 8, 7);
  struct Case {
    uint32_t fill;
    COLORREF expected;
  } cases[] = {{kFillSolid, teal}, {3, before}, {0xFFFFFFFF, before}};
  for (const Case& c : cases) {
    MemoryBitmap bitmap(40, 30);
    bitmap.fill(before);
    paintBackground(bitmap.dc(), bitmap.rect(), fillOnly(c.fill, teal, teal));
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) ASSERT_EQ(bitmap.pixel(x, y), c.expected) << "fill " << c.fill << " at " << x << "," << y;
  }
}

TEST(BackgroundPainter, AnEmptyAreaDrawsNoLines) {
  MemoryBitmap bitmap(4, 4);
  bitmap.fill(kWhite);
  // A zero-sized rectangle makes both gradient loops run zero times.
  paintBackground(bitmap.dc(), RECT{0, 0, 0, 0}, fillOnly(kFillVertical, kBlack, kBlack));
  paintBackground(bitmap.dc(), RECT{0, 0, 0, 0}, fillOnly(kFillHorizontal, kBlack, kBlack));
  EXPECT_EQ(bitmap.pixel(0, 0), kWhite);
}

// Texts are compared with a reference drawn here with the fonts and places of
// the installer's background: product name 58 px semi-bold with a shadow 2 px
// down and right at the top left, copyright 18 px at the bottom left, web link
// 16 px right of the copyright.
HFONT referenceFont(int height, int weight) {
  return CreateFontW(-height, 0, 0, 0, weight, FALSE, FALSE, FALSE, 0, OUT_TT_PRECIS, 0, CLEARTYPE_QUALITY, 0,
                     L"Segoe UI");
}

void drawReference(MemoryBitmap& bitmap, const BackgroundLook& look) {
  // A solid fill is expected to look the same as filling the whole bitmap with solidColour.
  bitmap.fill(look.solidColour);
  HDC dc = bitmap.dc();
  SetBkMode(dc, TRANSPARENT);
  const auto text = [dc](int x, int y, const std::u16string& s) {
    TextOutW(dc, x, y, reinterpret_cast<const wchar_t*>(s.c_str()), static_cast<int>(s.size()));
  };
  HFONT large = referenceFont(58, 600);
  HGDIOBJ old = SelectObject(dc, large);
  SetTextColor(dc, GetSysColor(COLOR_BTNSHADOW));
  text(12, 4, look.productName);
  SetTextColor(dc, kWhite);
  text(10, 2, look.productName);
  SelectObject(dc, old);
  DeleteObject(large);

  HFONT small = referenceFont(18, 400);
  old = SelectObject(dc, small);
  SIZE copyright{0, 0};
  GetTextExtentPoint32W(dc, reinterpret_cast<const wchar_t*>(look.copyright.c_str()),
                        static_cast<int>(look.copyright.size()), &copyright);
  TEXTMETRICW metrics;
  GetTextMetricsW(dc, &metrics);
  // The font's height plus a 4-pixel margin above the bottom edge gives the top of the bottom
  // texts.
  const int y = bitmap.rect().bottom - metrics.tmHeight - 4;
  text(10, y, look.copyright);
  text(copyright.cx + 16, y, look.webLink);
  SelectObject(dc, old);
  DeleteObject(small);
}

TEST(BackgroundPainter, TextsSitWhereTheInstallerDrawsThem) {
  struct Case {
    const char* name;
    std::u16string product, copyright, link;
  } cases[] = {
      {"all three texts", u"Product 7", u"(c) 2026 Kestrawn", u"www.example.com"},
      {"an empty copyright puts the web link at x 16", u"", u"", u"www.example.com"},
      {"no texts at all", u"", u"", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BackgroundLook look;
    look.fill = kFillSolid;
    look.solidColour = RGB(20, 40, 120);
    look.productName = c.product;
    look.copyright = c.copyright;
    look.webLink = c.link;
    MemoryBitmap painted(420, 160), expected(420, 160);
    paintBackground(painted.dc(), painted.rect(), look);
    drawReference(expected, look);
    // Comparing every pixel catches a misplaced text, a wrong font or colour, and a fill the
    // painter skipped.
    EXPECT_EQ(painted.pixels(), expected.pixels());
  }

  // The link itself is there: some of its pixels are white, none left of x 16.
  BackgroundLook linkOnly;
  linkOnly.solidColour = kBlack;
  linkOnly.webLink = u"WWW";
  MemoryBitmap bitmap(200, 60);
  paintBackground(bitmap.dc(), bitmap.rect(), linkOnly);
  // Starts at the bitmap's width, so a link that draws nothing fails the upper bound; the bound of
  // 24 leaves room for the glyph's left side bearing.
  int leftmost = 200;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 200; ++x)
      if (bitmap.pixel(x, y) != kBlack && x < leftmost) leftmost = x;
  EXPECT_GE(leftmost, 16);
  EXPECT_LT(leftmost, 24);
}

}  // namespace
}  // namespace plenvok
