#pragma once
// The page background colour behind the web view: white, or RGB 30,31,34 while the desktop's
// style is dark. Pure; Document/ThemeFollow.h follows the desktop's appearance.

namespace orza::Theme {

struct Color {
  double red, green, blue, alpha;
  bool operator==(const Color&) const = default;
};

// The colour for a light (false) or dark (true) appearance.
Color pageBackground(bool dark);

} // namespace orza::Theme
