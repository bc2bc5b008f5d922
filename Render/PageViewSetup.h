#pragma once
// How every page view is made: its settings and its user content manager (the injected
// scripts, the installed-fonts style sheet and the "orza" message handler). The render view
// builds its web view here, and so does the tests' shell page, so that both show the page as
// a window does.

#include <webkit/webkit.h>

#include <string>
#include <vector>

namespace orza::PageViewSetup {

// A new page view (floating, like any widget) in `context`: `scripts` are injected at document
// end into the page script's world, where the "orza" message handler is registered as well.
// Main thread only.
WebKitWebView* create(WebKitWebContext* context, const std::vector<std::string>& scripts);

} // namespace orza::PageViewSetup
