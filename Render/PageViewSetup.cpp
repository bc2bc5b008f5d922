#include "Render/PageViewSetup.h"

#include "Render/OZWebView.h"
#include "Render/PageFonts.h"
#include "Render/PageTrace.h"
#include "Render/WebContext.h"

namespace orza::PageViewSetup {

GRef<WebKitSettings> newSettings()
{
  GRef<WebKitSettings> settings = adoptGRef(webkit_settings_new());
  webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
  webkit_settings_set_enable_fullscreen(settings.get(), FALSE);
  webkit_settings_set_media_playback_requires_user_gesture(settings.get(), TRUE);
  webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings.get(), FALSE);
  WebContext::configurePageSettings(settings.get());
  return settings;
}

GRef<WebKitUserContentManager> newContentManager(const std::vector<std::string>& scripts)
{
  GRef<WebKitUserContentManager> content = adoptGRef(webkit_user_content_manager_new());
  for (const std::string& source : PageTrace::around(scripts)) {
    GRef<WebKitUserScript> script = adoptGRef(webkit_user_script_new_for_world(
        source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, kScriptWorld, nullptr, nullptr));
    webkit_user_content_manager_add_script(content.get(), script.get());
  }
  FontStack::addPageStyleSheet(content.get());
  webkit_user_content_manager_register_script_message_handler(content.get(), kMessageHandler,
                                                              kScriptWorld);
  return content;
}

WebKitWebView* create(WebKitWebContext* context, const std::vector<std::string>& scripts)
{
  GRef<WebKitSettings> settings = newSettings();
  GRef<WebKitUserContentManager> content = newContentManager(scripts);
  return OZWebView::create(context, content.get(), settings.get());
}

} // namespace orza::PageViewSetup
