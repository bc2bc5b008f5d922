// How long a render view takes to load its shell, and to take a ~60 KB document from
// `display` to its completion, for the first view of the process (cold), for later fresh
// views and for a view from the pool (warm). Run it on a display: tests/run-gui.sh.

#include "DocumentGenerator.h"
#include "Render/DocumentHTML.h"
#include "Render/RenderView.h"
#include "Render/WebViewPool.h"

#include <adwaita.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <string>

namespace {

using namespace orza;

bool spinUntil(const std::function<bool()>& done, double seconds = 60)
{
  const gint64 deadline = g_get_monotonic_time() + gint64(seconds * G_USEC_PER_SEC);
  while (!done()) {
    if (g_get_monotonic_time() > deadline)
      return false;
    if (!g_main_context_iteration(nullptr, FALSE))
      g_usleep(100);
  }
  return true;
}

const std::string& fragment()
{
  static const std::string html =
      DocumentHTML::make(bench::DocumentGenerator().document(bench::kSmallDocument));
  return html;
}

const std::string& mediumFragment()
{
  static const std::string html =
      DocumentHTML::make(bench::DocumentGenerator().document(bench::kMediumDocument));
  return html;
}

// A document window's worth of room: without it the page lays out at zero width, one word per
// line, which costs many times what a real window does.
class Window {
public:
  explicit Window(RenderView& view) : window_(GTK_WINDOW(gtk_window_new()))
  {
    gtk_window_set_default_size(window_, 980, 1060);
    gtk_window_set_child(window_, GTK_WIDGET(view.webView()));
    gtk_window_present(window_);
    // The first frame of a new window (its GL context, the view's first allocation) is the
    // window's cost, not the display's: let it pass before anything is timed.
    GtkWidget* widget = GTK_WIDGET(view.webView());
    spinUntil([&] { return gtk_widget_get_mapped(widget) && gtk_widget_get_width(widget) > 0; });
    const gint64 settle = g_get_monotonic_time() + 100 * 1000;
    spinUntil([&] { return g_get_monotonic_time() > settle; });
  }
  ~Window() { gtk_window_destroy(window_); }
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

private:
  GtkWindow* window_;
};

double secondsSince(gint64 start)
{
  return (g_get_monotonic_time() - start) / 1e6;
}

// Returns the seconds from `display` to its completion, or a negative value on time-out.
double timeDisplay(RenderView& view, bool keep, const std::string& html = fragment())
{
  bool done = false;
  const gint64 start = g_get_monotonic_time();
  view.display(html, "orza://doc/tmp/", keep, [&](const std::string&) { done = true; });
  if (!spinUntil([&] { return done; }))
    return -1;
  return secondsSince(start);
}

void reportFailure(benchmark::State& state, const char* what)
{
  state.SkipWithError(what);
}

// The very first view of the process: the web process, the engine's caches and the shell's
// resources all start cold. Runs once.
void BM_ColdCreateToShellLoaded(benchmark::State& state)
{
  for (auto _ : state) {
    const gint64 start = g_get_monotonic_time();
    auto view = RenderView::create();
    if (!spinUntil([&] { return view->isReady(); }))
      return reportFailure(state, "the shell never loaded");
    state.SetIterationTime(secondsSince(start));
    Window window(*view);
    const double display = timeDisplay(*view, false);
    if (display < 0)
      return reportFailure(state, "the display never completed");
    state.counters["display_ms"] = display * 1e3;
  }
}
BENCHMARK(BM_ColdCreateToShellLoaded)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_CreateToShellLoaded(benchmark::State& state)
{
  for (auto _ : state) {
    const gint64 start = g_get_monotonic_time();
    auto view = RenderView::create();
    if (!spinUntil([&] { return view->isReady(); }))
      return reportFailure(state, "the shell never loaded");
    state.SetIterationTime(secondsSince(start));
  }
}
BENCHMARK(BM_CreateToShellLoaded)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// The first display in a fresh view whose shell has just loaded.
void BM_FreshViewDisplay60KB(benchmark::State& state)
{
  for (auto _ : state) {
    auto view = RenderView::create();
    if (!spinUntil([&] { return view->isReady(); }))
      return reportFailure(state, "the shell never loaded");
    Window window(*view);
    const double seconds = timeDisplay(*view, false);
    if (seconds < 0)
      return reportFailure(state, "the display never completed");
    state.SetIterationTime(seconds);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fragment().size()));
}
BENCHMARK(BM_FreshViewDisplay60KB)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// What a new window sees: the view comes from the pool, where it had time to settle.
void BM_PooledViewDisplay60KB(benchmark::State& state)
{
  WebViewPool pool;
  pool.prewarm();
  for (auto _ : state) {
    spinUntil([&] { return pool.hasSpare() && pool.spare()->isReady(); });
    auto view = pool.dequeue();
    if (!view->isReady())
      return reportFailure(state, "the pooled shell never loaded");
    Window window(*view);
    const double seconds = timeDisplay(*view, false);
    if (seconds < 0)
      return reportFailure(state, "the display never completed");
    state.SetIterationTime(seconds);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fragment().size()));
}
BENCHMARK(BM_PooledViewDisplay60KB)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// A re-render after the file changed on disk: the same view, keeping the scroll position.
void BM_RerenderDisplay60KB(benchmark::State& state)
{
  auto view = RenderView::create();
  Window window(*view);
  if (!spinUntil([&] { return view->isReady(); }) || timeDisplay(*view, false) < 0)
    return reportFailure(state, "the first display never completed");
  for (auto _ : state) {
    const double seconds = timeDisplay(*view, true);
    if (seconds < 0)
      return reportFailure(state, "the display never completed");
    state.SetIterationTime(seconds);
  }
}
BENCHMARK(BM_RerenderDisplay60KB)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

// The same for about 1 MB of Markdown: the whole round trip of a save's re-render, native
// hand-over included, where the page benchmark times only the page's own part.
void BM_RerenderDisplay1MB(benchmark::State& state)
{
  auto view = RenderView::create();
  Window window(*view);
  if (!spinUntil([&] { return view->isReady(); }) ||
      timeDisplay(*view, false, mediumFragment()) < 0)
    return reportFailure(state, "the first display never completed");
  for (auto _ : state) {
    const double seconds = timeDisplay(*view, true, mediumFragment());
    if (seconds < 0)
      return reportFailure(state, "the display never completed");
    state.SetIterationTime(seconds);
  }
}
BENCHMARK(BM_RerenderDisplay1MB)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// The bridge alone: a page script that only sets the article's HTML, to tell the cost of the
// call and the engine's parsing from the page script's own work.
void BM_BridgeOnlyDisplay60KB(benchmark::State& state)
{
  auto view =
      RenderView::create({"var ORZA = {render(h) { document.body.innerHTML = h; return 'ok'; },"
                          " setTOCVisible() {}};"});
  Window window(*view);
  if (!spinUntil([&] { return view->isReady(); }) || timeDisplay(*view, false) < 0)
    return reportFailure(state, "the first display never completed");
  for (auto _ : state) {
    const double seconds = timeDisplay(*view, false);
    if (seconds < 0)
      return reportFailure(state, "the display never completed");
    state.SetIterationTime(seconds);
  }
}
BENCHMARK(BM_BridgeOnlyDisplay60KB)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
  if (!gtk_init_check()) {
    std::fprintf(stderr, "RenderViewBench: no display; run it through tests/run-gui.sh\n");
    return 1;
  }
  adw_init();
  std::fprintf(stderr, "document: %zu bytes of Markdown, %zu bytes of HTML\n",
               bench::DocumentGenerator().document(bench::kSmallDocument).size(),
               fragment().size());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
