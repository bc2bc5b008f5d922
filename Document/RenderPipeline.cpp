#include "Document/RenderPipeline.h"

#include "Document/WindowTitle.h"
#include "Render/DocumentHTML.h"
#include "Render/IncrementalFragment.h"
#include "Render/LocalFileURL.h"
#include "Render/OrzaURL.h"
#include "Render/PageTrace.h"
#include "Render/RenderView.h"
#include "Support/Log.h"
#include "Support/MainQueue.h"
#include "Support/WorkQueue.h"

#include <glib.h>

#include <new>
#include <stdexcept>
#include <utility>

namespace orza {

namespace {

// A conversion that takes longer than this shows the spinner, so a slow document never looks
// like a hung window.
constexpr double kBusyDelay = 0.3;

// Texts from this long on show the blocks of about their first kStartBytes while the rest
// converts (a megabyte takes about a tenth of a second).
constexpr size_t kStartFirstBytes = 2u << 20;
constexpr size_t kStartBytes = 256u << 10;

std::int64_t elapsedMilliseconds(std::int64_t fromMicros, std::int64_t toMicros)
{
  return (toMicros - fromMicros) / 1000; // integer division truncates toward zero
}

} // namespace

struct RenderPipeline::Busy {
  bool shown = false;
  MainQueue::Timer timer;
};

RenderPipeline::RenderPipeline(std::shared_ptr<RenderView> renderView,
                               std::function<void(bool)> setBusy)
    : renderView_(std::move(renderView)), fragments_(std::make_shared<IncrementalFragment>()),
      setBusy_(std::move(setBusy)), busy_(std::make_unique<Busy>())
{
}

std::shared_ptr<RenderPipeline> RenderPipeline::create(std::shared_ptr<RenderView> renderView,
                                                       std::function<void(bool busy)> setBusy)
{
  return std::shared_ptr<RenderPipeline>(
      new RenderPipeline(std::move(renderView), std::move(setBusy)));
}

void RenderPipeline::setOnDisplayed(std::function<void(const std::string&)> callback)
{
  onDisplayed_ = std::move(callback);
}

void RenderPipeline::close()
{
  closed_ = true;
  busy_->timer.cancel();
  setBusy_ = nullptr;
}

void RenderPipeline::showBusy(bool busy)
{
  if (!busy)
    busy_->timer.cancel();
  if (closed_ || !setBusy_)
    return;
  busy_->shown = busy;
  setBusy_(busy);
}

void RenderPipeline::showNotice(std::string fragment)
{
  ++generation_;
  hasRendered_ = true;
  showBusy(false);
  if (closed_)
    return;
  std::weak_ptr<RenderPipeline> weak = weak_from_this();
  display(std::move(fragment), "orza://doc/", false, {}, [weak](const std::string& status) {
    auto pipeline = weak.lock();
    if (pipeline && pipeline->onDisplayed_) {
      auto callback = pipeline->onDisplayed_;
      callback(status);
    }
  });
}

// Hands the fragment to the page. Runs in GLib callbacks, and handing over allocates (the
// record kept for a crashed page, the pieces): a fragment that cannot be handed over shows the
// notice instead.
void RenderPipeline::display(std::string html, const std::string& base, bool preserveScroll,
                             std::vector<std::uint32_t> blocks,
                             std::function<void(const std::string&)> done)
{
  try {
    renderView_->display(std::move(html), base, preserveScroll, done, blocks);
  } catch (const std::bad_alloc&) {
    ORZA_LOG(Log::render(), Log::Error, "no memory to show the page");
    renderView_->display(DocumentHTML::noticeFragment(DocumentHTML::noMemoryMessage(name_)),
                         "orza://doc/", false, std::move(done));
  }
}

struct RenderPipeline::Converted {
  IncrementalFragment::Result fragment;
  bool noMemory = false;
};

std::function<void(const std::string&)>
RenderPipeline::displayed(std::weak_ptr<RenderPipeline> weak, SignpostInterval interval,
                          std::shared_ptr<const std::string> text, std::int64_t parseEnd,
                          std::int64_t start)
{
  return [weak, interval, text, parseEnd, start](const std::string& status) {
    Log::signposter().endInterval(interval);
    Log::signposter().event("display-answered");
    const std::int64_t end = g_get_monotonic_time();
    ORZA_LOG(Log::render(), Log::Default, "rendered %ld bytes: parse %ld ms, total %ld ms, %s",
             static_cast<long>(text->size()),
             static_cast<long>(elapsedMilliseconds(start, parseEnd)),
             static_cast<long>(elapsedMilliseconds(start, end)), status.c_str());
    auto pipeline = weak.lock();
    if (pipeline && !std::exchange(pipeline->traced_, true))
      PageTrace::report(pipeline->renderView_->webView());
    if (pipeline && pipeline->onDisplayed_) {
      // A copy: the callback may replace itself.
      auto callback = pipeline->onDisplayed_;
      callback(status);
    }
  };
}

void RenderPipeline::display(Converted converted, const std::string& base, bool preserveScroll,
                             std::function<void(const std::string&)> done, bool rest)
{
  if (converted.noMemory) {
    display(DocumentHTML::noticeFragment(DocumentHTML::noMemoryMessage(name_)), "orza://doc/",
            false, {}, std::move(done));
    return;
  }
  IncrementalFragment::Result& fragment = converted.fragment;
  try {
    renderView_->display(std::move(fragment.html), base, preserveScroll, done,
                         std::move(fragment.blocks), fragment.version, fragment.change, rest);
  } catch (const std::bad_alloc&) {
    ORZA_LOG(Log::render(), Log::Error, "no memory to show the page");
    renderView_->display(DocumentHTML::noticeFragment(DocumentHTML::noMemoryMessage(name_)),
                         "orza://doc/", false, std::move(done));
  }
}

void RenderPipeline::render(std::shared_ptr<const std::string> text,
                            const std::optional<std::string>& path)
{
  const std::int64_t generation = ++generation_;
  std::string base = path ? LocalFileURL::baseURL(*path) : std::string("orza://doc/");
  name_ = path ? WindowTitle::title(*path) : std::string();
  renderView_->setDocumentURL(path ? OrzaURL::fileURLForPath(*path) : std::string());
  const bool preserveScroll = hasRendered_;
  hasRendered_ = true;
  SignpostInterval interval = Log::signposter().beginInterval("render");
  const std::int64_t start = g_get_monotonic_time();
  if (!busy_->timer.pending() && !busy_->shown) {
    std::weak_ptr<RenderPipeline> weakSelf = weak_from_this();
    busy_->timer = MainQueue::Timer(kBusyDelay, [weakSelf] {
      if (auto self = weakSelf.lock())
        self->showBusy(true);
    });
  }

  WorkQueue::submit([self = shared_from_this(), fragments = fragments_, text = std::move(text),
                     generation, base = std::move(base), preserveScroll, interval,
                     start]() mutable {
    // A long document's first screen goes to the page while the rest converts.
    if (!preserveScroll && text->size() >= kStartFirstBytes) {
      std::optional<IncrementalFragment::Start> first;
      try {
        first = IncrementalFragment::start(*text, kStartBytes);
      } catch (const std::bad_alloc&) {
      }
      if (first) {
        auto shown = std::make_shared<IncrementalFragment::Start>(std::move(*first));
        std::weak_ptr<RenderPipeline> weak = self;
        MainQueue::post([weak, generation, shown, base,
                         total = IncrementalFragment::estimatedUnits(*shown, text->size()),
                         done = displayed(weak, interval, text, g_get_monotonic_time(), start)] {
          auto pipeline = weak.lock();
          if (!pipeline || pipeline->closed_ || generation != pipeline->generation_)
            return;
          pipeline->showBusy(false);
          pipeline->startShown_ = generation;
          pipeline->renderView_->displayStart(
              std::make_shared<const std::string>(std::move(shown->html)), std::move(shown->blocks),
              base, done, total);
        });
      }
    }
    auto converted = std::make_shared<Converted>();
    try {
      converted->fragment = fragments->make(text, generation);
    } catch (const std::bad_alloc&) {
      converted->noMemory = true;
    } catch (const std::length_error&) {
      converted->noMemory = true;
    }
    if (converted->noMemory) {
      // What the failed conversion held is free again by now.
      ORZA_LOG(Log::render(), Log::Error, "no memory to convert %zu bytes", text->size());
      converted->fragment = {};
    }
    const std::int64_t parseEnd = g_get_monotonic_time();
    std::weak_ptr<RenderPipeline> weak = self;
    MainQueue::post([weak, generation, converted, base = std::move(base), preserveScroll,
                     done = displayed(weak, interval, text, parseEnd, start)] {
      auto pipeline = weak.lock();
      if (!pipeline || pipeline->closed_ || generation != pipeline->generation_)
        return;
      pipeline->showBusy(false);
      Log::signposter().event("converted");
      // After its start, the rest of the fragment answers nobody: the start did.
      const bool rest = pipeline->startShown_ == generation;
      pipeline->display(std::move(*converted), base, preserveScroll, rest ? nullptr : done, rest);
    });

    // This job may hold the last reference (the window closed while it ran). Hand it back to
    // the main thread so the render view is released there, after the delivery above has found
    // the pipeline closed.
    MainQueue::post([self = std::move(self)] {});
  });
}

} // namespace orza
