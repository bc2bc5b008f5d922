#include "Render/WebViewPool.h"

#include "Render/RenderView.h"

namespace orza {

struct WebViewPool::Impl {
  std::shared_ptr<RenderView> spare;
};

WebViewPool::WebViewPool() : impl_(std::make_shared<Impl>()) {}
WebViewPool::~WebViewPool() = default;

WebViewPool& WebViewPool::shared()
{
  static WebViewPool* pool = new WebViewPool; // lives for the whole process
  return *pool;
}

std::shared_ptr<RenderView> WebViewPool::dequeue()
{
  auto view = impl_->spare ? std::move(impl_->spare) : RenderView::create();
  impl_->spare.reset();
  return view;
}

void WebViewPool::prewarm()
{
  if (!impl_->spare)
    impl_->spare = RenderView::create();
}

bool WebViewPool::hasSpare() const
{
  return impl_->spare != nullptr;
}

} // namespace orza
