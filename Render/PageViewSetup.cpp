/*
 * Assembles a page view from its settings, its scripts and its style sheet. create() makes the
 * settings and the content manager and hands both to OZWebView. The content manager receives the
 * page's texts, then the caller's scripts in their given order, with tracing notes woven in when
 * tracing is on. Scripts and message handler share one script world, so they can reach each other.
 */
#include "Render/PageViewSetup.h"

#include "Render/OZWebView.h"
#include "Render/PageFonts.h"
#include "Render/PageTexts.h"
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
  // Called last, so its value stands for an option that is also set above.
  WebContext::configurePageSettings(settings.get());
  return settings;
}

GRef<WebKitUserContentManager> newContentManager(const std::vector<std::string>& scripts)
{
  GRef<WebKitUserContentManager> content = adoptGRef(webkit_user_content_manager_new());
  // The page's texts go first, for the page script to find as it starts. The direction is the
  // toolkit's when the view is made, which follows the user's language.
  const bool rightToLeft = gtk_widget_get_default_direction() == GTK_TEXT_DIR_RTL;
  std::vector<std::string> sources{PageTexts::script(
      rightToLeft ? PageTexts::Direction::RightToLeft : PageTexts::Direction::LeftToRight)};
  sources.insert(sources.end(), scripts.begin(), scripts.end());
  // The texts are the first source, so in a trace "page-script-0-end" belongs to them and the
  // caller's first script is number 1.
  for (const std::string& source : PageTrace::around(sources)) {
    // Injection at the document's end means the page's elements are already parsed when a script
    // looks them up.
    GRef<WebKitUserScript> script = adoptGRef(webkit_user_script_new_for_world(
        source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, kScriptWorld, nullptr, nullptr));
    webkit_user_content_manager_add_script(content.get(), script.get());
  }
  FontStack::addPageStyleSheet(content.get());
  // Registered for this world alone: scripts in the page's own world do not get the handler.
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
