#pragma once
// The page background colour behind the transparent web view: white, or RGB 30,31,34 while
// the desktop's style is dark.

namespace orza::Theme {

struct Color {
  double red, green, blue, alpha;
};

// Pure: the colour for a light (false) or dark (true) appearance.
Color pageBackground(bool dark);
// The colour for the current appearance (AdwStyleManager's dark flag). Main thread.
Color pageBackground();

} // namespace orza::Theme
