#include "Support/Theme.h"

#include <adwaita.h>

#include <utility>

namespace orza::Theme {

Color pageBackground(bool dark)
{
  if (dark)
    return {30 / 255.0, 31 / 255.0, 34 / 255.0, 1.0};
  return {1.0, 1.0, 1.0, 1.0};
}

Color pageBackground()
{
  return pageBackground(isDark());
}

bool isDark()
{
  return adw_style_manager_get_dark(adw_style_manager_get_default());
}

// The default style manager lives as long as the process, so the handler is disconnected
// only when the subscription goes; the state is heap-held so moving a subscription leaves
// the signal's user data where it was.
struct Subscription::State {
  std::function<void(bool)> onChange;
  gulong handler = 0;
};

namespace {
void onDarkChanged(AdwStyleManager* manager, GParamSpec*, gpointer data)
{
  auto* state = static_cast<Subscription::State*>(data);
  // A copy: the callback may destroy the subscription that holds it.
  auto callback = state->onChange;
  callback(adw_style_manager_get_dark(manager));
}
} // namespace

Subscription::Subscription(std::function<void(bool dark)> onChange) : state_(new State)
{
  state_->onChange = std::move(onChange);
  state_->handler = g_signal_connect(adw_style_manager_get_default(), "notify::dark",
                                     G_CALLBACK(onDarkChanged), state_);
}

Subscription::Subscription(Subscription&& other) noexcept
    : state_(std::exchange(other.state_, nullptr))
{
}

Subscription& Subscription::operator=(Subscription&& other) noexcept
{
  if (this != &other) {
    Subscription old(std::move(*this));
    state_ = std::exchange(other.state_, nullptr);
  }
  return *this;
}

Subscription::~Subscription()
{
  if (!state_)
    return;
  g_signal_handler_disconnect(adw_style_manager_get_default(), state_->handler);
  delete state_;
}

} // namespace orza::Theme
