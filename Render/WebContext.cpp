#include "Render/WebContext.h"

#include "Render/LocalFileSchemeHandler.h"
#include "Support/MainQueue.h"

namespace orza::WebContext {

namespace {

void onOrzaRequest(WebKitURISchemeRequest* request, gpointer)
{
  LocalFileSchemeHandler::shared().start(request);
}

WebKitWebContext* makeContext()
{
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(context, "orza", onOrzaRequest, nullptr, nullptr);
  // Secure, so that nothing the page loads from its own scheme counts as mixed content.
  // Images, audio and video load across the two hosts of the scheme ("app" for the shell,
  // "doc" for its files) as no-CORS requests, so the scheme is deliberately not made
  // CORS-enabled: nothing in the page may read another origin's bytes.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "orza");
  return context;
}

} // namespace

WebKitWebContext* shared()
{
  g_assert(MainQueue::isMainThread());
  static WebKitWebContext* context = makeContext();
  return context;
}

} // namespace orza::WebContext
