/*
 * Turns one request into allow, route or cancel, keeping no state between calls.
 */
#include "Render/NavigationPolicy.h"

namespace orza {

NavigationPolicy::Decision NavigationPolicy::decide(const Request& request,
                                                    const std::string& shellURL)
{
  // Tested first, so that an empty shellURL cannot match a request without a URL.
  if (request.url.empty())
    return {};
  if (request.kind == Kind::Navigation && request.url == shellURL &&
      request.cause == Cause::Other && !request.pageReady)
    return {.allow = true, .route = false};
  return {.allow = false, .route = request.cause == Cause::LinkClicked};
}

} // namespace orza
