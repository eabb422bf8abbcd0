// How an installer's background window looks: its frame, its fill and the
// texts drawn on it. Shared by the installer program and the desktop
// program's preview; the painting itself is in background_painter.h.
#pragma once
#include <cstdint>
#include <string>

namespace plenvok {

enum BackgroundFrame : uint32_t {
  kFrameNone = 0,             // no background window
  kFrameCaptionAndButtons = 1,
  kFrameCaptionOnly = 2,
  kFrameBordered = 3,         // a border, no caption
  kFrameBackgroundOnly = 4,
};

enum BackgroundFill : uint32_t { kFillSolid = 0, kFillVertical = 1, kFillHorizontal = 2 };

struct BackgroundLook {
  uint32_t frame = kFrameNone;
  uint32_t fill = kFillSolid;  // any other value leaves the background unpainted
  uint32_t solidColour = 0;    // colours as 0x00BBGGRR
  uint32_t startColour = 0;    // top (vertical) or left (horizontal) edge
  uint32_t endColour = 0;
  std::u16string productName;  // large, top left
  std::u16string webLink;      // bottom, right of the copyright
  std::u16string copyright;    // bottom left
};

// Colour of line i of `extent` lines from `start` towards `end`: each of red,
// green and blue is start + (end - start) * i / extent, the division
// truncating towards zero, so the last line falls just short of `end`.
constexpr uint32_t gradientColour(uint32_t start, uint32_t end, int i, int extent) {
  uint32_t colour = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const int from = int((start >> shift) & 0xFF);
    const int to = int((end >> shift) & 0xFF);
    const int value = from + (to - from) * i / extent;
    colour |= uint32_t(value & 0xFF) << shift;
  }
  return colour;
}

}  // namespace plenvok
