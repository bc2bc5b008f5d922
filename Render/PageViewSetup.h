#pragma once
// How every page view is set up: its settings and its content (the injected scripts, the
// installed-fonts style sheet and the "orza" message handler), in one place: the render view
// builds its web view here, and so does the tests' shell page, so that the page tests run on
// exactly what the windows use.

#include "Render/GRefWebKit.h"

#include <string>
#include <vector>

namespace orza::PageViewSetup {

// The isolated script world that holds the injected scripts, the message handler and every
// call into the page script. The page's own world never sees ORZA.
inline constexpr const char* kScriptWorld = "orza";
// The name of the one message handler, registered in kScriptWorld.
inline constexpr const char* kMessageHandler = "orza";

// A read-only document viewer's settings: no script-opened windows, no full screen, media only
// on a gesture, no developer tools, no navigation gestures, and none of the engine's features
// a static page never uses (see WebContext::configurePageSettings).
GRef<WebKitSettings> newSettings();

// A content manager with `scripts` injected at document end into kScriptWorld, the
// installed-fonts style sheet and the message handler. Connect to
// "script-message-received::orza" for the messages.
GRef<WebKitUserContentManager> newContentManager(const std::vector<std::string>& scripts);

// A new page view (floating, like any widget) in `context` with those settings and that content
// (webkit_web_view_get_user_content_manager gives it back). Main thread.
WebKitWebView* create(WebKitWebContext* context, const std::vector<std::string>& scripts);

} // namespace orza::PageViewSetup
