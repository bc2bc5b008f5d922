#include "Render/WebContext.h"

namespace orza::WebContext {

WebKitWebContext* shared()
{
  static WebKitWebContext* context = webkit_web_context_new();
  return context;
}

} // namespace orza::WebContext
