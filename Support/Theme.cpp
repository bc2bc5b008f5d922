/*
 * Picks one of two opaque colours, scaling 8-bit channels to 0–1: 30 becomes about 0.118.
 */
#include "Support/Theme.h"

namespace orza::Theme {

Color pageBackground(bool dark)
{
  if (dark)
    return {30 / 255.0, 31 / 255.0, 34 / 255.0, 1.0};
  return {1.0, 1.0, 1.0, 1.0};
}

} // namespace orza::Theme
