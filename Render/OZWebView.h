#pragma once
// The page web view: WebKit's web view whose context menu never offers reload, back, forward,
// open-in-new-window or download.

#include <webkit/webkit.h>

G_BEGIN_DECLS

#define ORZA_TYPE_WEB_VIEW (orza_web_view_get_type())
G_DECLARE_FINAL_TYPE(OrzaWebView, orza_web_view, ORZA, WEB_VIEW, WebKitWebView)

G_END_DECLS

namespace orza::OZWebView {

// A new page web view (floating, like any widget) with these construct-only parts.
WebKitWebView* create(WebKitWebContext* context, WebKitUserContentManager* contentManager,
                      WebKitSettings* settings);

// True for the engine's stock actions that the page's context menu must not offer.
bool isHiddenAction(WebKitContextMenuAction action);

// Removes every item whose stock action is hidden; leaves all other items (separators,
// custom actions, sub-menus) where they were.
void trimContextMenu(WebKitContextMenu* menu);

} // namespace orza::OZWebView
