#pragma once
// Which navigations a page web view may perform and which links leave it for the desktop.
// Pure logic: the web-view glue copies the facts of a policy request into a NavigationRequest
// and applies the NavigationDecision.

#include <string>

namespace orza {

class NavigationPolicy {
public:
  enum class Kind { Navigation, NewWindow };
  enum class Cause { LinkClicked, Other };

  struct Request {
    Kind kind = Kind::Navigation;
    Cause cause = Cause::Other;
    std::string url; // empty when the request carries none
    bool pageReady = false;
  };

  struct Decision {
    bool allow = false;
    // Hand `url` to the link router (only ever with allow == false).
    bool route = false;
  };

  // The page may load nothing but its own shell, and that only while it is not ready yet
  // (at creation and after a crash). A link activation, in place or asking for a new window,
  // is routed; every other navigation is cancelled without a trace.
  static Decision decide(const Request& request, const std::string& shellURL);
};

} // namespace orza
