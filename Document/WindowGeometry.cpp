/*
 * Chooses a window's opening size: an implausible remembered size is replaced whole, then the
 * monitor caps it.
 */
#include "Document/WindowGeometry.h"

#include <algorithm>

namespace orza::WindowGeometry {

namespace {

// Anything beyond this is a damaged record, not a window someone made.
constexpr int largestSensible = 1 << 15;

bool sensible(const Size& size)
{
  return size.width >= minimumSize.width && size.height >= minimumSize.height &&
         size.width <= largestSensible && size.height <= largestSensible;
}

} // namespace

Size initialSize(std::optional<Size> remembered, std::optional<Size> monitor)
{
  Size size = remembered && sensible(*remembered) ? *remembered : defaultSize;
  if (monitor && monitor->width > 0 && monitor->height > 0) {
    size.width = std::min(size.width, monitor->width);
    size.height = std::min(size.height, monitor->height);
  }
  // Raising comes after capping, so the minimum wins: on a 400 by 300 monitor the result is 420 by
  // 320, larger than the screen.
  size.width = std::max(size.width, minimumSize.width);
  size.height = std::max(size.height, minimumSize.height);
  return size;
}

} // namespace orza::WindowGeometry
