/*
 * Checks gradientColour's step from one colour to another, each component moving separately, with
 * the change truncated towards zero.
 */
#include <gtest/gtest.h>

#include "common/background_look.h"

namespace plenvok {
namespace {

// Packs red into the low byte, then green, then blue.
constexpr uint32_t rgb(uint32_t r, uint32_t g, uint32_t b) { return r | (g << 8) | (b << 16); }

TEST(GradientColour, StepsPerComponentAndStopsShortOfTheEnd) {
  const uint32_t black = rgb(0, 0, 0), white = rgb(255, 255, 255);
  for (int i = 0; i < 255; ++i) ASSERT_EQ(gradientColour(black, white, i, 255), rgb(i, i, i)) << i;
  // 255 * 99 / 100 = 252.45 truncates to 252, so step 99 of 100 stops short of white.
  EXPECT_EQ(gradientColour(black, white, 99, 100), rgb(252, 252, 252));
  // Falling components truncate towards zero too.
  EXPECT_EQ(gradientColour(rgb(255, 0, 0), rgb(0, 0, 255), 0, 2), rgb(255, 0, 0));
  // Red's change of -255 * 1 / 2 = -127.5 truncates to -127, giving 128; blue's 127.5 truncates to
  // 127.
  EXPECT_EQ(gradientColour(rgb(255, 0, 0), rgb(0, 0, 255), 1, 2), rgb(128, 0, 127));
}

}  // namespace
}  // namespace plenvok
