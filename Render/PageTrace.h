#pragma once
// The page's side of the start-up timeline. While the signpost channel is on, tiny scripts in
// the page-script world note when the page's scripts start and end and when the first document
// is put in place and painted; once a page's first document is shown, those moments are written
// as signpost events. With the channel off, none of this is injected and pages are unchanged.

#include "Render/GRefWebKit.h"

#include <string>
#include <vector>

namespace orza::PageTrace {

// `scripts` in injection order, with the noting scripts around them when tracing.
std::vector<std::string> around(const std::vector<std::string>& scripts);

// Writes the page's moments as events, once the first document's paint has happened. Main
// thread; does nothing when not tracing.
void report(WebKitWebView* view);

} // namespace orza::PageTrace
