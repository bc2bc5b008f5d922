#pragma once
// The page background colour behind the transparent web view: white, or RGB 30,31,34 while
// the desktop's style is dark.
//
// Windows take the colour when they are built and follow the desktop when it switches between
// light and dark: either keep a Theme::Subscription, or connect to "notify::dark" of
// adw_style_manager_get_default() themselves and call pageBackground() again.

#include <functional>

namespace orza::Theme {

struct Color {
  double red, green, blue, alpha;
  bool operator==(const Color&) const = default;
};

// Pure: the colour for a light (false) or dark (true) appearance.
Color pageBackground(bool dark);
// The colour for the current appearance (AdwStyleManager's dark flag). Main thread.
Color pageBackground();
// AdwStyleManager's dark flag. Main thread, after adw_init().
bool isDark();

// Calls `onChange` with the new dark flag each time the desktop switches between light and
// dark, until the subscription is destroyed. Main thread, after adw_init(); move-only.
class Subscription {
public:
  Subscription() = default;
  explicit Subscription(std::function<void(bool dark)> onChange);
  Subscription(Subscription&& other) noexcept;
  Subscription& operator=(Subscription&& other) noexcept;
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription();

  struct State; // defined in Theme.cpp

private:
  State* state_ = nullptr;
};

} // namespace orza::Theme
