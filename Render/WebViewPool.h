#pragma once
// Keeps one render view made ahead of need, so a new window finds its page already loading.

#include <functional>
#include <memory>

namespace orza {

class RenderView;

class WebViewPool {
public:
  static WebViewPool& shared();

  // The spare render view, or a new one; schedules a refill 0.6 s later. Never null. Once the
  // view's web view is finalized, the process's free heap is handed back to the system.
  std::shared_ptr<RenderView> dequeue();
  // Makes a spare if there is none.
  void prewarm();
  bool hasSpare() const;
  // The spare itself, for inspection; null when there is none.
  const RenderView* spare() const;

  // While any returned token lives, a refill that comes due waits (5 s at most); it runs when
  // the last token goes. A new web process starting while a window's first page is drawn
  // competes with it for the processor. Tokens are released on the main thread.
  [[nodiscard]] std::shared_ptr<void> holdRefills();
  // Runs on every spare the pool makes from now on, before anyone can take it (to ready its
  // page, say).
  void setPrepare(std::function<void(RenderView&)> prepare);

  struct Impl;
  WebViewPool();
  ~WebViewPool();

private:
  std::shared_ptr<Impl> impl_;
};

} // namespace orza
