// Long documents in a real window, as a reader meets them (run under tests/run-gui.sh), for
// generated documents of about 1, 10 and 50 MB (bench::DocumentGenerator, a long manual with
// code, tables and footnotes), each shown whole:
//  - open to first screen: from asking the document controller for the file to the end of the
//    first display (goal 1.5 s at 10 MB);
//  - the longest hold of the viewer's main loop from the open until the page has filled in and
//    highlighted everything, and the page's own longest task over the same time after the first
//    screen (goal 50 ms for both);
//  - find near the end: a word of the last paragraph, from the search to the engine's answer
//    (goal 1 s);
//  - save near the end: the last paragraph changed on disk, from the write to the end of the
//    display (goal 1 s at 10 MB);
//  - memory: PSS of this process and its web engine processes with the document open and
//    settled, and what each megabyte of Markdown above the first adds (goal 30 MB);
//  - close: the longest hold of the main loop as the window closes and lets go of it all.
// Each size also reports whether the contents list every heading and End reaches the last one.
// idlePage: the longest stretches of the page and of the main loop while a settled page is left
// alone for 40 s.

#include "App/GraphicsSetup.h"
#include "Document/DocumentController.h"
#include "Document/DocumentWindowController.h"
#include "Document/FindBarController.h"
#include "Document/MarkdownDocument.h"
#include "Render/RenderView.h"
#include "Render/WebViewPool.h"
#include "bench/DocumentGenerator.h"
#include "tests/support/FragmentHeadings.h"
#include "tests/support/PageScript.h"
#include "tests/support/TestDocuments.h"
#include "tests/support/TestSupport.h"

#include <adwaita.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

using orza::DocumentWindowController;
using orza::MarkdownDocument;
using orza::test::spinUntil;

double nowMilliseconds()
{
  return g_get_monotonic_time() / 1000.0;
}

// The longest gap between the ticks of a 5 ms timeout on the default main context while it
// lives.
class LoopWatch {
public:
  LoopWatch() : last_(g_get_monotonic_time()) { source_ = g_timeout_add(5, tick, this); }
  ~LoopWatch() { g_source_remove(source_); }
  LoopWatch(const LoopWatch&) = delete;
  LoopWatch& operator=(const LoopWatch&) = delete;
  double longestMilliseconds() const { return longest_ / 1000.0; }

private:
  static gboolean tick(gpointer data)
  {
    auto* self = static_cast<LoopWatch*>(data);
    const gint64 now = g_get_monotonic_time();
    self->longest_ = std::max(self->longest_, now - self->last_);
    self->last_ = now;
    return G_SOURCE_CONTINUE;
  }
  guint source_ = 0;
  gint64 last_ = 0;
  gint64 longest_ = 0;
};

double treePssMegabytes()
{
  double total = 0;
  for (int pid : orza::test::processTree()) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    while (std::getline(rollup, line)) {
      std::istringstream fields(line);
      std::string key;
      long kilobytes = 0;
      if (fields >> key >> kilobytes && key == "Pss:")
        total += kilobytes / 1024.0;
    }
  }
  return total;
}

void closeAll()
{
  for (auto& document : orza::test::documents().documents())
    orza::test::documents().documentClosed(*document);
  orza::test::waitForPostedJobs();
}

// In the page's own world: records the longest stretch between the turns of a 5 ms timer,
// until stopped; the figure is read back with kLongestTask.
constexpr const char* kWatchTasks = R"(
  const watch = { longest: 0, at: 0, started: performance.now(), last: performance.now(), stop: false };
  window.__benchTasks = watch;
  const tick = () => {
    const now = performance.now();
    if (now - watch.last - 5 > watch.longest) {
      watch.longest = now - watch.last - 5;
      watch.at = watch.last - watch.started;
    }
    watch.last = now;
    if (!watch.stop) setTimeout(tick, 5);
  };
  setTimeout(tick, 5);
  return "ok";
)";
constexpr const char* kLongestTask = R"(
  const watch = window.__benchTasks;
  if (!watch) return "-1";
  watch.stop = true;
  return String(Math.max(watch.longest, performance.now() - watch.last - 5));
)";
// When the longest stretch began, from the start of the watch.
constexpr const char* kLongestTaskAt = R"(
  return String(window.__benchTasks ? window.__benchTasks.at : -1);
)";

// A figure the page's world answers as text, 0 where it answers nothing.
double pageFigure(WebKitWebView* view, const char* script)
{
  return std::stod(
      "0" + orza::test::callFunction(view, script, nullptr, orza::test::World::Page, 60).text());
}

// How many entries the contents list, and the text of the last one. A long page holds the
// elements of its parts near the viewport only, so the entries are checked against the
// headings of the fragment it was given (test::listedHeadings).
constexpr const char* kContentsListed = R"((() => {
  const links = document.querySelectorAll('nav#toc a');
  return links.length + ' | ' + (links.length ? links[links.length - 1].getAttribute('data-label') : '');
})())";

// Scrolls to the end as End does and answers, two frames later, whether the article's last
// element stands in the viewport.
constexpr const char* kEndReached = R"(
  for (let round = 0; round < 2; round++) {
    window.scrollTo(0, document.documentElement.scrollHeight);
    await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
  }
  let last = document.getElementById('content');
  while (last.lastElementChild) last = last.lastElementChild;
  const box = last.getBoundingClientRect();
  return String(box.bottom > 0 && box.top < window.innerHeight);
)";

// Made afresh each time rather than kept: the benchmark runs in the viewer's own process, so
// every copy it keeps of a 50 MB text would count in the memory measured.
std::string documentOf(size_t bytes, const std::string& closing)
{
  return orza::bench::DocumentGenerator(7).document(bytes) + "\nThe closing paragraph says " +
         closing + ".\n";
}

// Writes the document of `megabytes` into `dir` and has a spare page ready for its window, as
// the viewer keeps one; answers its path.
std::string prepare(orza::test::TempDir& dir, size_t megabytes, const std::string& closing)
{
  const std::string path = dir.write("large.md", documentOf(megabytes << 20, closing)).string();
  orza::WebViewPool::shared().prewarm();
  spinUntil([] { return orza::WebViewPool::shared().hasSpare(); }, 30);
  return path;
}

void largeDocument(benchmark::State& state)
{
  const size_t megabytes = static_cast<size_t>(state.range(0));
  orza::test::TempDir dir;
  const std::string path = prepare(dir, megabytes, "zanzibar");

  for (auto _ : state) {
    LoopWatch loop;
    int displays = 0;
    std::shared_ptr<DocumentWindowController> controller;
    const double start = nowMilliseconds();
    orza::test::documents().openDocument(path, [&](std::shared_ptr<MarkdownDocument> document) {
      if (!document || !document->windowController())
        return;
      controller = document->windowController();
      controller->setOnDisplayed([&](const std::string&) { ++displays; });
    });
    if (!spinUntil([&] { return displays >= 1; }, 600)) {
      state.SkipWithError("the document was never shown");
      break;
    }
    state.counters["open_to_first_screen_ms"] = nowMilliseconds() - start;
    WebKitWebView* view = controller->renderView().webView();
    orza::test::callFunction(view, kWatchTasks, nullptr, orza::test::World::Page, 60);
    const orza::test::ScriptResult settled = orza::test::callFunction(
        view, "return ORZA.whenHighlighted()", nullptr, orza::test::World::Orza, 900);
    state.counters["settled_ms"] = nowMilliseconds() - start;
    state.counters["loop_held_ms"] = loop.longestMilliseconds();
    state.counters["page_task_ms"] = pageFigure(view, kLongestTask);
    state.counters["page_task_at_ms"] = pageFigure(view, kLongestTaskAt);
    if (!settled.ok()) {
      state.SkipWithError("the page never settled");
      break;
    }
    const orza::test::ListedHeadings headings =
        orza::test::listedHeadings(*controller->renderView().lastDisplay()->html);
    state.counters["contents_whole"] =
        orza::test::evaluate(view, kContentsListed, orza::test::World::Page, 120) ==
        std::to_string(headings.count) + " | " + headings.last;
    state.counters["end_reached"] =
        orza::test::callFunction(view, kEndReached, nullptr, orza::test::World::Page, 120).text() ==
        "true";

    orza::FindBarController& bar = controller->findBar();
    bar.setQuery("zanzibar");
    const double findStart = nowMilliseconds();
    bar.find(false, true);
    spinUntil([&] { return bar.pendingSearches() == 0; }, 120);
    state.counters["find_near_end_ms"] = nowMilliseconds() - findStart;
    state.counters["find_found"] = bar.matches().ordinal > 0;
    bar.close();

    const int before = displays;
    std::string saved = documentOf(megabytes << 20, "zanzibar, saved again");
    orza::test::callFunction(view, kWatchTasks, nullptr, orza::test::World::Page, 60);
    LoopWatch saveLoop;
    const double saveStart = nowMilliseconds();
    // Written by another thread, as by another program: writing 50 MB took the main loop
    // itself up to 70 ms, which is no hold of the viewer's.
    std::thread writer([&] {
      std::ofstream(path, std::ios::binary | std::ios::trunc) << saved;
      std::string().swap(saved);
    });
    const bool shown = spinUntil([&] { return displays > before; }, 300);
    writer.join();
    if (!shown) {
      state.SkipWithError("the save was never shown");
      break;
    }
    state.counters["save_near_end_ms"] = nowMilliseconds() - saveStart;
    orza::test::callFunction(view, "return ORZA.whenHighlighted()", nullptr,
                             orza::test::World::Orza, 900);
    state.counters["save_loop_held_ms"] = saveLoop.longestMilliseconds();
    state.counters["save_page_task_ms"] = pageFigure(view, kLongestTask);
    state.counters["pss_MB"] = treePssMegabytes();
    // Closing the window lets go of the text, the fragment and the page: how long the loop
    // was held from the close until a quarter of a second later.
    LoopWatch closeLoop;
    controller.reset();
    closeAll();
    spinUntil([] { return false; }, 0.25);
    state.counters["close_loop_held_ms"] = closeLoop.longestMilliseconds();
  }
  state.counters["document_MB"] = static_cast<double>(megabytes);
}
BENCHMARK(largeDocument)->Arg(1)->Arg(10)->Arg(50)->Iterations(1)->Unit(benchmark::kMillisecond);

// A settled page left alone, as a reader leaves it while reading: the page's longest stretch
// over 40 s, past the engine's own periodic work (it once looked at its memory every 30 s, for
// 35-140 ms of the page's thread each time).
void idlePage(benchmark::State& state)
{
  orza::test::TempDir dir;
  const std::string path = prepare(dir, static_cast<size_t>(state.range(0)), "idle");
  for (auto _ : state) {
    std::shared_ptr<DocumentWindowController> controller;
    orza::test::documents().openDocument(path, [&](std::shared_ptr<MarkdownDocument> document) {
      if (document)
        controller = document->windowController();
    });
    if (!spinUntil([&] { return controller && controller->renderView().lastDisplay(); }, 600)) {
      state.SkipWithError("the document was never shown");
      break;
    }
    WebKitWebView* view = controller->renderView().webView();
    orza::test::callFunction(view, "return ORZA.whenHighlighted()", nullptr,
                             orza::test::World::Orza, 900);
    // Past what follows a first screen (the pool readies its next spare).
    spinUntil([] { return false; }, 3);
    orza::test::callFunction(view, kWatchTasks, nullptr, orza::test::World::Page, 60);
    LoopWatch loop;
    spinUntil([] { return false; }, 40);
    state.counters["idle_page_task_ms"] = pageFigure(view, kLongestTask);
    state.counters["idle_page_task_at_ms"] = pageFigure(view, kLongestTaskAt);
    state.counters["idle_loop_held_ms"] = loop.longestMilliseconds();
    controller.reset();
    closeAll();
  }
}
BENCHMARK(idlePage)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
  // Draw the way the application does on this machine (see App/main.cpp).
  orza::GraphicsSetup::prepare();
  if (!gtk_init_check()) {
    std::fprintf(stderr, "LargeDocumentBench: no display; run through tests/run-gui.sh\n");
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
