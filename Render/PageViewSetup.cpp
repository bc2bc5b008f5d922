#include "Render/PageViewSetup.h"

#include "Render/FontStack.h"
#include "Render/OZWebView.h"
#include "Render/RenderView.h"
#include "Render/WebContext.h"
#include "Support/GRefGtk.h"

namespace orza::PageViewSetup {

WebKitWebView* create(WebKitWebContext* context, const std::vector<std::string>& scripts)
{
  GRef<WebKitSettings> settings = adoptGRef(webkit_settings_new());
  webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
  webkit_settings_set_enable_fullscreen(settings.get(), FALSE);
  webkit_settings_set_media_playback_requires_user_gesture(settings.get(), TRUE);
  webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings.get(), FALSE);
  WebContext::configurePageSettings(settings.get());

  GRef<WebKitUserContentManager> contentManager = adoptGRef(webkit_user_content_manager_new());
  for (const std::string& source : scripts) {
    WebKitUserScript* script = webkit_user_script_new_for_world(
        source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, kPageScriptWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(contentManager.get(), script);
    webkit_user_script_unref(script);
  }

  FontStack::addPageStyleSheet(contentManager.get());

  WebKitWebView* view = OZWebView::create(context, contentManager.get(), settings.get());

  webkit_user_content_manager_register_script_message_handler(contentManager.get(),
                                                              kPageScriptWorld, kPageScriptWorld);
  return view;
}

} // namespace orza::PageViewSetup
