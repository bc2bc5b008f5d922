#pragma once
// Keeps one render view made ahead of need, so a new window finds its page already loading.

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

  struct Impl;
  WebViewPool();
  ~WebViewPool();

private:
  std::shared_ptr<Impl> impl_;
};

} // namespace orza
