// The size a document window opens at.

#include "Document/WindowGeometry.h"

#include <gtest/gtest.h>

namespace orza {
namespace {

TEST(WindowGeometry, OpensAtTheRememberedOrDefaultSizeFittedToTheMonitor)
{
  using WindowGeometry::Size;
  // Width and height are cut to the monitor separately: 980 by 1060 on a 1366 by 768 monitor keeps
  // its width and becomes 980 by 768. A remembered size out of range is dropped as a whole, so the
  // usable height of 800 is lost along with the absurd width. The minimum of 420 by 320 wins over
  // a smaller monitor, and a monitor of 0 by 0 counts as unknown.
  const struct {
    const char* name;
    std::optional<Size> remembered;
    std::optional<Size> monitor;
    Size expected;
  } cases[] = {
      {"default", std::nullopt, Size{1920, 1200}, {980, 1060}},
      {"no monitor known", std::nullopt, std::nullopt, {980, 1060}},
      {"remembered", Size{700, 500}, Size{1920, 1200}, {700, 500}},
      {"default on a small monitor", std::nullopt, Size{1366, 768}, {980, 768}},
      {"remembered on a smaller monitor", Size{1800, 1400}, Size{1280, 1024}, {1280, 1024}},
      {"remembered below the minimum", Size{100, 50}, Size{1920, 1200}, {980, 1060}},
      {"remembered zero", Size{0, 0}, Size{1920, 1200}, {980, 1060}},
      {"remembered absurd", Size{1 << 20, 800}, Size{1920, 1200}, {980, 1060}},
      {"tiny monitor keeps the minimum", std::nullopt, Size{320, 240}, {420, 320}},
      {"monitor reports nothing", std::nullopt, Size{0, 0}, {980, 1060}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    Size size = WindowGeometry::initialSize(row.remembered, row.monitor);
    EXPECT_EQ(size.width, row.expected.width);
    EXPECT_EQ(size.height, row.expected.height);
  }
}

} // namespace
} // namespace orza
