#include "Render/OZWebView.h"

#include "Render/WebContext.h"

#include "Render/GRefWebKit.h"

#include <array>
#include <vector>

struct _OrzaWebView {
  WebKitWebView parent;
};

G_DEFINE_FINAL_TYPE(OrzaWebView, orza_web_view, WEBKIT_TYPE_WEB_VIEW)

namespace {

gboolean onContextMenu(WebKitWebView* view, WebKitContextMenu* menu, WebKitHitTestResult* hit)
{
  orza::OZWebView::trimContextMenu(menu);
  auto* parentClass = WEBKIT_WEB_VIEW_CLASS(orza_web_view_parent_class);
  return parentClass->context_menu ? parentClass->context_menu(view, menu, hit) : FALSE;
}

} // namespace

static void orza_web_view_class_init(OrzaWebViewClass* klass)
{
  WEBKIT_WEB_VIEW_CLASS(klass)->context_menu = onContextMenu;
}

static void orza_web_view_init(OrzaWebView*) {}

namespace orza::OZWebView {

WebKitWebView* create(WebKitWebContext* context, WebKitUserContentManager* contentManager,
                      WebKitSettings* settings)
{
  // A view in the shared context is related to that context's long-lived view, so every
  // window shares one web process instead of starting its own. A related view takes its web
  // context from the view it relates to; passing one as well is refused with a critical.
  if (context == WebContext::shared())
    return WEBKIT_WEB_VIEW(g_object_new(ORZA_TYPE_WEB_VIEW, "related-view",
                                        WebContext::relatedView(), "user-content-manager",
                                        contentManager, "settings", settings, nullptr));
  return WEBKIT_WEB_VIEW(g_object_new(ORZA_TYPE_WEB_VIEW, "web-context", context,
                                      "user-content-manager", contentManager, "settings", settings,
                                      nullptr));
}

bool isHiddenAction(WebKitContextMenuAction action)
{
  // The engine splits "open media in a new window" and "download media" into video and audio
  // variants, so ten commands become twelve actions.
  static constexpr std::array hidden{
      WEBKIT_CONTEXT_MENU_ACTION_RELOAD,
      WEBKIT_CONTEXT_MENU_ACTION_GO_BACK,
      WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
      WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK,
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW,
      WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK,
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW,
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW,
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW,
      WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK,
      WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK,
  };
  for (auto candidate : hidden)
    if (candidate == action)
      return true;
  return false;
}

void trimContextMenu(WebKitContextMenu* menu)
{
  // Collect first: removing while walking the menu's own list would invalidate the walk.
  std::vector<WebKitContextMenuItem*> doomed;
  for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(l->data);
    if (isHiddenAction(webkit_context_menu_item_get_stock_action(item)))
      doomed.push_back(item);
  }
  for (auto* item : doomed)
    webkit_context_menu_remove(menu, item);
}

} // namespace orza::OZWebView
