/*
 * Pins the page background of both modes, opaque in each.
 */
#include "Support/Theme.h"

#include <gtest/gtest.h>

namespace orza {
namespace {

TEST(ThemeTest, TheBackgroundIsWhiteInLightAndNearBlackInDark)
{
  const Theme::Color light = Theme::pageBackground(false);
  const Theme::Color dark = Theme::pageBackground(true);
  EXPECT_EQ(light, (Theme::Color{1.0, 1.0, 1.0, 1.0}));
  // Components run from 0 to 1. Scaling to 255 may round, hence the comparison with a tolerance.
  EXPECT_DOUBLE_EQ(dark.red * 255, 30);
  EXPECT_DOUBLE_EQ(dark.green * 255, 31);
  EXPECT_DOUBLE_EQ(dark.blue * 255, 34);
  EXPECT_EQ(dark.alpha, 1.0);
}

} // namespace
} // namespace orza
