#pragma once
// Following the desktop between its light and dark appearance (libadwaita's style manager).
//
// Windows take the page colour when they are built and follow the desktop when it switches:
// they keep a Theme::Subscription and call pageBackground() again.

#include "Support/SignalConnection.h"
#include "Support/Theme.h"

#include <functional>
#include <memory>

namespace orza::Theme {

// AdwStyleManager's dark flag. Main thread, after adw_init().
bool isDark();
// The colour for the current appearance. Main thread, after adw_init().
Color pageBackground();

// Calls `onChange` with the new dark flag each time the desktop switches between light and
// dark, until the subscription is destroyed. Main thread, after adw_init(); move-only.
class Subscription {
public:
  Subscription() = default;
  explicit Subscription(std::function<void(bool dark)> onChange);

private:
  // Shared with the signal's user data, which holds it weakly, so moving the subscription
  // leaves the connection pointing at live state.
  std::shared_ptr<std::function<void(bool)>> onChange_;
  ScopedConnection connection_;
};

} // namespace orza::Theme
