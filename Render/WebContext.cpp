#include "Render/WebContext.h"

#include "Render/GRefWebKit.h"
#include "Render/LocalFileSchemeHandler.h"
#include "Support/Log.h"
#include "Support/MainQueue.h"

namespace orza::WebContext {

namespace {

void onOrzaRequest(WebKitURISchemeRequest* request, gpointer)
{
  LocalFileSchemeHandler::shared().start(request);
}

// Emitted as each web process is about to start, for the start-up timeline.
void onWebProcessLaunch(WebKitWebContext*, gpointer)
{
  Log::signposter().event("web-process-launch");
}

// How often a web process looks at its memory use (see makeContext).
constexpr double kPagePollSeconds = 600;

// Every few seconds a process past the conservative threshold drops dead caches (resources,
// fonts, styles, layout), and one past the strict threshold also collects garbage and throws
// away compiled code and decoded images. The kill threshold stays off: a killed page would
// only come back through crash recovery.
WebKitMemoryPressureSettings* newMemoryPressureSettings(guint limitMegabytes, double conservative,
                                                        double strict)
{
  WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(settings, limitMegabytes);
  // The strict threshold first: each setter insists on conservative < strict.
  webkit_memory_pressure_settings_set_strict_threshold(settings, strict);
  webkit_memory_pressure_settings_set_conservative_threshold(settings, conservative);
  webkit_memory_pressure_settings_set_kill_threshold(settings, 0);
  webkit_memory_pressure_settings_set_poll_interval(settings, 5);
  return settings;
}

WebKitWebContext* makeContext()
{
  // Read when the network process starts, so it must be set before the first view exists.
  WebKitMemoryPressureSettings* network = newMemoryPressureSettings(128, 0.5, 0.8);
  webkit_network_session_set_memory_pressure_settings(network);
  webkit_memory_pressure_settings_free(network);

  // Web processes keep the engine's own memory limits (from the machine's memory). Lower limits
  // do nothing for an ordinary page, which needs about 60 MB, and hurt a big one: its page
  // legitimately needs hundreds of megabytes, and a process that stays past the strict
  // threshold collects garbage and discards its compiled code at every poll, slowing the
  // page's own work on that document many times over. They poll far less often than the
  // engine's 30 s, though: each poll reads the process's whole memory map on the page's
  // thread, which held a page of 1 to 10 MB for 20-80 ms and one of 50 MB for 100-140 ms, a
  // stall the reader met every half minute.
  WebKitMemoryPressureSettings* pages = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_poll_interval(pages, kPagePollSeconds);
  auto* context = WEBKIT_WEB_CONTEXT(
      g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", pages, nullptr));
  webkit_memory_pressure_settings_free(pages);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(context, "orza", onOrzaRequest, nullptr, nullptr);
  g_signal_connect(context, "initialize-web-process-extensions", G_CALLBACK(onWebProcessLaunch),
                   nullptr);
  // Secure, so that nothing the page loads from its own scheme counts as mixed content.
  // Images, audio and video load across the two hosts of the scheme ("app" for the shell,
  // "doc" for its files) as no-CORS requests, so the scheme is deliberately not made
  // CORS-enabled: nothing in the page may read another origin's bytes.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "orza");
  Log::signposter().event("web-context");
  return context;
}

WebKitWebView* makeRelatedView()
{
  GRef<WebKitSettings> settings = adoptGRef(webkit_settings_new());
  configurePageSettings(settings.get());
  webkit_settings_set_enable_javascript(settings.get(), FALSE);
  GRef<WebKitWebView> view(WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", shared(), "settings", settings.get(), nullptr)));
  // Nothing is ever loaded here: a view that has committed a page of its own would have the
  // engine start a separate process for the first load of every view related to it. Kept for
  // the life of the process.
  return view.release();
}

} // namespace

WebKitWebContext* shared()
{
  g_assert(MainQueue::isMainThread());
  static WebKitWebContext* context = makeContext();
  return context;
}

void configurePageSettings(WebKitSettings* settings)
{
  // A document page has no animation or video to speed up. Accelerated compositing costs
  // about 120 MB per window and a slower first paint where GL is software, and gives a
  // static page nothing where it is not, so pages are painted without it.
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_2d_canvas_acceleration(settings, FALSE);
  webkit_settings_set_enable_webgl(settings, FALSE);
  webkit_settings_set_enable_webaudio(settings, FALSE);
  webkit_settings_set_enable_webrtc(settings, FALSE);
  webkit_settings_set_enable_media_stream(settings, FALSE);
  webkit_settings_set_enable_mediasource(settings, FALSE);
  webkit_settings_set_enable_encrypted_media(settings, FALSE);
  // The page never navigates, so a cached previous page could only be one being unloaded.
  webkit_settings_set_enable_page_cache(settings, FALSE);
  webkit_settings_set_enable_html5_database(settings, FALSE);
  webkit_settings_set_enable_html5_local_storage(settings, FALSE);
  webkit_settings_set_enable_site_specific_quirks(settings, FALSE);
}

WebKitWebView* relatedView()
{
  g_assert(MainQueue::isMainThread());
  static WebKitWebView* view = makeRelatedView();
  return view;
}

} // namespace orza::WebContext
