/*
 * Reads the dark flag from libadwaita's default style manager and passes each change on to a
 * subscriber's callback, which the signal connection reaches only through a weak pointer.
 */
#include "Document/ThemeFollow.h"

#include <adwaita.h>

namespace orza::Theme {

bool isDark()
{
  return adw_style_manager_get_dark(adw_style_manager_get_default());
}

Color pageBackground()
{
  return pageBackground(isDark());
}

namespace {

using Callback = std::function<void(bool)>;

void onDarkChanged(Callback& onChange, AdwStyleManager* manager, GParamSpec*)
{
  // A copy: the callback may destroy the subscription that holds it.
  Callback callback = onChange;
  callback(adw_style_manager_get_dark(manager));
}

} // namespace

Subscription::Subscription(std::function<void(bool dark)> onChange)
    : onChange_(std::make_shared<Callback>(std::move(onChange)))
{
  // The manager belongs to libadwaita, so there is no reference to release here.
  AdwStyleManager* manager = adw_style_manager_get_default();
  connection_ =
      ScopedConnection(manager, connectWeak<&onDarkChanged>(manager, "notify::dark",
                                                            std::weak_ptr<Callback>(onChange_)));
}

} // namespace orza::Theme
