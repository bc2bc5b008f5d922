#include "Render/WebViewPool.h"

#include "Render/RenderView.h"
#include "Support/MainQueue.h"

#include <malloc.h>
#include <utility>

namespace orza {

namespace {
constexpr double kRefillDelaySeconds = 0.6;
// A page that never finishes its first display must not keep the pool empty for good.
constexpr double kLongestRefillHoldSeconds = 5.0;
// Long enough for a closing window's last page calls to fail and its objects to go.
constexpr double kTrimDelaySeconds = 2.0;
// An opened window lets go of what its opening took over several seconds: a trim 2 or 4 s after
// the refill that follows it gave back under 1 MB, one 6 or 8 s after it some 11 MB.
constexpr double kSettledTrimDelaySeconds = 8.0;

// A window's page, its toolkit widgets and its textures leave their memory to the allocator
// when they go; without a trim, glibc keeps most of it mapped, so a session that opens and
// closes many windows only ever grows. Trims asked for in a burst share one.
void trimHeapAfter(double seconds)
{
  static bool scheduled = false;
  if (std::exchange(scheduled, true))
    return;
  MainQueue::after(seconds, [] {
    scheduled = false;
    malloc_trim(0);
  });
}

void trimHeapSoon(gpointer, GObject*)
{
  trimHeapAfter(kTrimDelaySeconds);
}
} // namespace

struct WebViewPool::Impl {
  std::shared_ptr<RenderView> spare;
  int refillHolds = 0;
  bool refillWaiting = false;
  std::function<void(RenderView&)> prepare;

  void makeSpare()
  {
    spare = RenderView::create();
    if (prepare)
      prepare(*spare);
  }

  // The spare that follows a hand-out, once the window that took the last one has its first
  // page on screen (or has waited long enough). What opening that window left in this process
  // becomes garbage in the seconds after, and glibc keeps most of it mapped without a trim.
  void refillNow()
  {
    makeSpare();
    trimHeapAfter(kSettledTrimDelaySeconds);
  }

  void refill(const std::shared_ptr<Impl>& self)
  {
    if (spare)
      return;
    if (refillHolds == 0)
      return refillNow();
    if (std::exchange(refillWaiting, true))
      return;
    MainQueue::after(kLongestRefillHoldSeconds, [weak = std::weak_ptr<Impl>(self)] {
      if (auto impl = weak.lock(); impl && impl->refillWaiting && !impl->spare) {
        impl->refillWaiting = false;
        impl->refillNow();
      }
    });
  }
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
  g_object_weak_ref(G_OBJECT(view->webView()), trimHeapSoon, nullptr);
  // Every hand-out schedules its own refill; the first to run fills the slot and the others
  // find it full, so there is never more than one spare.
  MainQueue::after(kRefillDelaySeconds, [weak = std::weak_ptr<Impl>(impl_)] {
    if (auto impl = weak.lock())
      impl->refill(impl);
  });
  return view;
}

void WebViewPool::prewarm()
{
  if (!impl_->spare)
    impl_->makeSpare();
}

bool WebViewPool::hasSpare() const
{
  return impl_->spare != nullptr;
}

const RenderView* WebViewPool::spare() const
{
  return impl_->spare.get();
}

std::shared_ptr<void> WebViewPool::holdRefills()
{
  ++impl_->refillHolds;
  // Released on the main thread, where the token's owners live.
  return std::shared_ptr<void>(nullptr, [weak = std::weak_ptr<Impl>(impl_)](void*) {
    auto impl = weak.lock();
    if (!impl || --impl->refillHolds > 0 || !impl->refillWaiting)
      return;
    impl->refillWaiting = false;
    // Not from inside the caller (a page call's completion, a window's teardown).
    MainQueue::post([weak] {
      if (auto impl = weak.lock())
        impl->refill(impl);
    });
  });
}

void WebViewPool::setPrepare(std::function<void(RenderView&)> prepare)
{
  impl_->prepare = std::move(prepare);
}

} // namespace orza
