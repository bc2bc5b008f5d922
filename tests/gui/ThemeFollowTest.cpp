#include "Document/ThemeFollow.h"

#include "tests/support/TestSupport.h"

#include <adwaita.h>
#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace orza {
namespace {

class ThemeFollowTest : public testing::Test {
protected:
  void TearDown() override { setScheme(ADW_COLOR_SCHEME_DEFAULT); }
  static void setScheme(AdwColorScheme scheme)
  {
    adw_style_manager_set_color_scheme(adw_style_manager_get_default(), scheme);
  }
};

TEST_F(ThemeFollowTest, TheCurrentColourAndSubscribersFollowTheDarkFlag)
{
  setScheme(ADW_COLOR_SCHEME_FORCE_LIGHT);
  EXPECT_FALSE(Theme::isDark());
  EXPECT_EQ(Theme::pageBackground(), Theme::pageBackground(false));

  std::vector<bool> seen;
  std::optional<Theme::Subscription> subscription;
  subscription.emplace([&](bool dark) { seen.push_back(dark); });
  // Moving keeps the subscription alive.
  Theme::Subscription moved = std::move(*subscription);
  subscription.reset();

  setScheme(ADW_COLOR_SCHEME_FORCE_DARK);
  ASSERT_TRUE(test::spinUntil([&] { return !seen.empty(); }, 2.0));
  EXPECT_EQ(seen, std::vector<bool>{true});
  EXPECT_TRUE(Theme::isDark());
  EXPECT_EQ(Theme::pageBackground(), Theme::pageBackground(true));

  setScheme(ADW_COLOR_SCHEME_FORCE_LIGHT);
  ASSERT_TRUE(test::spinUntil([&] { return seen.size() == 2; }, 2.0));
  EXPECT_EQ(seen.back(), false);

  // Once the subscription is gone, nothing is called: a subscription still there hears of the
  // change, and by then the one gone would have too.
  moved = Theme::Subscription();
  bool witnessed = false;
  Theme::Subscription witness([&](bool) { witnessed = true; });
  setScheme(ADW_COLOR_SCHEME_FORCE_DARK);
  ASSERT_TRUE(test::spinUntil([&] { return witnessed; }, 2.0));
  EXPECT_EQ(seen.size(), 2u);
}

} // namespace
} // namespace orza
