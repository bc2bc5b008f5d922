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
  // Secure, so that nothing the page loads from its own scheme counts as mixed content;
  // CORS-enabled, so that the page may fetch its document's sibling files (the shell lives
  // on the host "app", its document's files on "doc": two origins).
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "orza");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "orza");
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
