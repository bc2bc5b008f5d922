#pragma once
// The installed-fonts rule (see FontStack.h) as the user style sheet of every page view.

#include <string>

typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace orza::FontStack {

// The rule for the page's own style sheet on this system, built once. Built first on the main
// thread (as every page view is), its lists start with the desktop's interface family.
const std::string& pageStyleSheet();

// Adds pageStyleSheet() to a page view's content, where it is not empty.
void addPageStyleSheet(WebKitUserContentManager* content);

// The family of the desktop's interface font; empty without a display, and on any thread but the
// one running the main loop.
std::string interfaceFamily();

} // namespace orza::FontStack
