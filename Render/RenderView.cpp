#include "Render/RenderView.h"

#include "Render/WebContext.h"

namespace orza {

struct RenderView::Impl {
  WebKitWebView* webView = nullptr;
  std::optional<LastDisplay> lastDisplay;
};

RenderView::RenderView() : impl_(std::make_unique<Impl>())
{
  impl_->webView = WEBKIT_WEB_VIEW(g_object_ref_sink(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", WebContext::shared(), nullptr)));
}

RenderView::~RenderView()
{
  g_object_unref(impl_->webView);
}

std::shared_ptr<RenderView> RenderView::create()
{
  return std::shared_ptr<RenderView>(new RenderView);
}

WebKitWebView* RenderView::webView() const
{
  return impl_->webView;
}

void RenderView::display(std::string html, std::string base, bool, Completion completion)
{
  impl_->lastDisplay = LastDisplay{std::move(html), std::move(base)};
  if (completion)
    completion("");
}

void RenderView::setTOCVisible(bool) {}

bool RenderView::isReady() const
{
  return false;
}

const std::optional<RenderView::LastDisplay>& RenderView::lastDisplay() const
{
  return impl_->lastDisplay;
}

} // namespace orza
