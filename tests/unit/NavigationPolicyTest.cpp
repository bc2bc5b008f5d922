// The page may load only its own shell, and only until it is ready; link activations leave
// for the desktop and everything else is cancelled.

#include "Render/NavigationPolicy.h"

#include <gtest/gtest.h>

namespace orza {
namespace {

using Kind = NavigationPolicy::Kind;
using Cause = NavigationPolicy::Cause;

// Allow and route are separate answers, and no row expects both. A request with neither is
// cancelled outright, as with a window opened by script.
TEST(NavigationPolicy, AllowsOnlyTheShellLoadAndRoutesOnlyLinkActivations)
{
  const std::string shell = "orza://app/";
  struct Case {
    const char* name;
    NavigationPolicy::Request request;
    bool allow;
    bool route;
  };
  // The first two rows differ only in the last request field, which tells whether the page is
  // ready: the same shell load passes before that and fails after it. Being a clicked link
  // outranks matching the shell URL, so that click is routed even before the page is ready. An
  // empty URL is never routed, even for a click, since there would be nothing to hand on.
  const Case cases[] = {
      {"the shell load at creation", {Kind::Navigation, Cause::Other, shell, false}, true, false},
      {"the shell again once ready", {Kind::Navigation, Cause::Other, shell, true}, false, false},
      {"a clicked link to the shell URL",
       {Kind::Navigation, Cause::LinkClicked, shell, false},
       false,
       true},
      {"the shell URL asking for a new window",
       {Kind::NewWindow, Cause::Other, shell, false},
       false,
       false},
      {"another page of the app host",
       {Kind::Navigation, Cause::Other, "orza://app/x", false},
       false,
       false},
      {"scheme and host compared exactly",
       {Kind::Navigation, Cause::Other, "ORZA://app/", false},
       false,
       false},
      {"a clicked link in place",
       {Kind::Navigation, Cause::LinkClicked, "https://example.org/", true},
       false,
       true},
      {"a clicked link to a fragment",
       {Kind::Navigation, Cause::LinkClicked, "orza://app/#intro", true},
       false,
       true},
      {"a clicked link asking for a new window",
       {Kind::NewWindow, Cause::LinkClicked, "orza://doc/tmp/a.md", true},
       false,
       true},
      {"a location change by script",
       {Kind::Navigation, Cause::Other, "orza://doc/tmp/a.md", true},
       false,
       false},
      {"a window opened by script",
       {Kind::NewWindow, Cause::Other, "https://example.org/", true},
       false,
       false},
      {"a link without a URL", {Kind::Navigation, Cause::LinkClicked, "", true}, false, false},
      {"a load without a URL", {Kind::Navigation, Cause::Other, "", false}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A static call on plain values, so the rules can be checked here without creating a page
    // view.
    const auto decision = NavigationPolicy::decide(c.request, shell);
    // Both answers are checked on each row, because a refusal alone does not tell a cancelled
    // request from a routed one.
    EXPECT_EQ(decision.allow, c.allow);
    EXPECT_EQ(decision.route, c.route);
  }
}

} // namespace
} // namespace orza
