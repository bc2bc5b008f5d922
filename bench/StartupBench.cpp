// What a new window gains from a readied spare page (run under tests/run-gui.sh):
//  - a pooled view's first display of a ~60 KB document, from `display` to its completion,
//    with the spare left cold and with it readied by the sample render (goal 60 ms), and to
//    the end of its code highlighting;
//  - open to screen with the pool as the application keeps it: from asking the document
//    controller for a 60 KB file to the first display completion (goal 150 ms).

#include "App/GraphicsSetup.h"
#include "App/PageWarmUp.h"
#include "Document/DocumentController.h"
#include "Document/DocumentWindowController.h"
#include "Document/MarkdownDocument.h"
#include "DocumentGenerator.h"
#include "Render/DocumentHTML.h"
#include "Render/RenderView.h"
#include "Render/WebViewPool.h"
#include "tests/support/PageScript.h"
#include "tests/support/TestDocuments.h"
#include "tests/support/TestSupport.h"

#include <adwaita.h>
#include <benchmark/benchmark.h>
#include <glib/gstdio.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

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

const std::string& markdown()
{
  static const std::string text = bench::DocumentGenerator().document(bench::kSmallDocument);
  return text;
}

const std::string& fragment()
{
  static const std::string html = DocumentHTML::make(markdown());
  return html;
}

double median(std::vector<double> values)
{
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A window of a document window's size around the view, mapped before anything is timed.
class Window {
public:
  explicit Window(RenderView& view) : window_(GTK_WINDOW(gtk_window_new()))
  {
    gtk_window_set_default_size(window_, 980, 1060);
    gtk_window_set_child(window_, GTK_WIDGET(view.webView()));
    gtk_window_present(window_);
    GtkWidget* widget = GTK_WIDGET(view.webView());
    spinUntil([&] { return gtk_widget_get_mapped(widget) && gtk_widget_get_width(widget) > 0; });
    // The window's first frame is its own cost, not the display's: it is drawn before
    // anything is timed.
    GdkFrameClock* clock = gtk_widget_get_frame_clock(widget);
    int painted = 0;
    const gulong handler = g_signal_connect(
        clock, "after-paint",
        G_CALLBACK(+[](GdkFrameClock*, gpointer data) { ++*static_cast<int*>(data); }), &painted);
    gtk_widget_queue_draw(widget);
    spinUntil([&] { return painted > 0; }, 10);
    g_signal_handler_disconnect(clock, handler);
  }
  ~Window() { gtk_window_destroy(window_); }
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

private:
  GtkWindow* window_;
};

// Waits until the page script has highlighted every code block of its newest render.
bool waitHighlighted(const RenderView& view)
{
  return test::callFunction(view.webView(), "return ORZA.whenHighlighted();", nullptr,
                            test::World::Orza, 60)
      .boolean();
}

// From display to completion, and to the end of the highlighting (highlighted_ms).
void pooledDisplay(benchmark::State& state, bool readied)
{
  WebViewPool pool;
  if (readied)
    pool.setPrepare([](RenderView& view) { PageWarmUp::prepare(view); });
  pool.prewarm();
  std::vector<double> samples, highlighted;
  for (auto _ : state) {
    spinUntil([&] { return pool.hasSpare() && pool.spare()->isReady(); });
    // The sample render, if any, has finished: it was sent as the shell became ready.
    waitHighlighted(*pool.spare());
    auto view = pool.dequeue();
    Window window(*view);
    bool done = false;
    const gint64 start = g_get_monotonic_time();
    view->display(fragment(), "orza://doc/tmp/", false, [&](const std::string&) { done = true; });
    if (!spinUntil([&] { return done; })) {
      state.SkipWithError("the display never completed");
      return;
    }
    const double seconds = (g_get_monotonic_time() - start) / 1e6;
    state.SetIterationTime(seconds);
    samples.push_back(seconds * 1e3);
    if (!waitHighlighted(*view)) {
      state.SkipWithError("the page was never highlighted");
      return;
    }
    highlighted.push_back((g_get_monotonic_time() - start) / 1e3);
  }
  state.counters["median_ms"] = median(samples);
  state.counters["highlighted_ms"] = median(highlighted);
  state.counters["goal_ms"] = 60;
}

void BM_PooledColdDisplay60KB(benchmark::State& state)
{
  pooledDisplay(state, false);
}
BENCHMARK(BM_PooledColdDisplay60KB)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_PooledReadiedDisplay60KB(benchmark::State& state)
{
  pooledDisplay(state, true);
}
BENCHMARK(BM_PooledReadiedDisplay60KB)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

void BM_OpenToScreenReadiedPool60KB(benchmark::State& state)
{
  char* made = g_dir_make_tmp("orza-startup-bench-XXXXXX", nullptr);
  const std::string folder = made;
  g_free(made);
  const std::string path = folder + "/open.md";
  std::ofstream(path, std::ios::binary) << markdown();

  WebViewPool::shared().setPrepare([](RenderView& view) { PageWarmUp::prepare(view); });
  // A spare made by a refill, as every window after the first gets.
  WebViewPool::shared().dequeue();
  std::vector<double> samples;
  for (auto _ : state) {
    spinUntil([] {
      return WebViewPool::shared().hasSpare() && WebViewPool::shared().spare()->isReady();
    });
    // Its sample render has finished: it was sent as the shell became ready.
    waitHighlighted(*WebViewPool::shared().spare());
    int displays = 0;
    const gint64 start = g_get_monotonic_time();
    orza::test::documents().openDocument(path, [&](std::shared_ptr<MarkdownDocument> document) {
      if (document && document->windowController())
        document->windowController()->setOnDisplayed([&](const std::string&) { ++displays; });
    });
    if (!spinUntil([&] { return displays >= 1; }, 30)) {
      state.SkipWithError("the document was never shown");
      break;
    }
    const double seconds = (g_get_monotonic_time() - start) / 1e6;
    state.SetIterationTime(seconds);
    samples.push_back(seconds * 1e3);
    for (auto& document : orza::test::documents().documents())
      orza::test::documents().documentClosed(*document);
    // The closed window hands its controller back through a posted job.
    test::waitForPostedJobs();
  }
  WebViewPool::shared().setPrepare(nullptr);
  state.counters["median_ms"] = median(samples);
  state.counters["goal_ms"] = 150;
  std::remove(path.c_str());
  g_rmdir(folder.c_str());
}
BENCHMARK(BM_OpenToScreenReadiedPool60KB)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
  // Draw the way the application does on this machine (see App/main.cpp).
  orza::GraphicsSetup::prepare();
  if (!gtk_init_check()) {
    std::fprintf(stderr, "StartupBench: no display; run it through tests/run-gui.sh\n");
    return 1;
  }
  adw_init();
  orza::GraphicsSetup::restoreDrivers();
  orza::GraphicsSetup::restoreEnvironment();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
