#include "Render/WebViewPool.h"

#include "Render/RenderView.h"
#include "Support/MainQueue.h"

namespace orza {

namespace {
constexpr double kRefillDelaySeconds = 0.6;
}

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
  // Every hand-out schedules its own refill; the first to run fills the slot and the others
  // find it full, so there is never more than one spare.
  MainQueue::after(kRefillDelaySeconds, [weak = std::weak_ptr<Impl>(impl_)] {
    if (auto impl = weak.lock(); impl && !impl->spare)
      impl->spare = RenderView::create();
  });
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

const RenderView* WebViewPool::spare() const
{
  return impl_->spare.get();
}

} // namespace orza
