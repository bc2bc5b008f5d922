// How long the main loop is kept busy while the "orza" scheme serves a file to a page.
//
// Every main-loop iteration is timed minus the time it spent waiting in poll(), which leaves
// the stretches of main-thread work between two looks at the loop's sources. The longest one
// during a transfer bounds what the handler (and the engine's own handling of the answer)
// costs the user interface. Goal: under 2 ms for a 5 MB image.
//
// Needs a display: tests/run-gui.sh build/bench/SchemeBench

#include "Render/GRefWebKit.h"
#include "Render/LocalFileSchemeHandler.h"
#include "Render/LocalFileURL.h"
#include "Render/WebContext.h"
#include "tests/support/PageScript.h"

#include <adwaita.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {

using namespace orza;

gint64 pollMicros = 0;

gint timedPoll(GPollFD* fds, guint count, gint timeout)
{
  gint64 start = g_get_monotonic_time();
  gint result = g_poll(fds, count, timeout);
  pollMicros += g_get_monotonic_time() - start;
  return result;
}

// Spins the default context until `done`; returns the longest busy stretch in microseconds.
template <typename Done> gint64 spinMeasuring(Done done)
{
  gint64 longest = 0;
  gint64 deadline = g_get_monotonic_time() + 60 * G_USEC_PER_SEC;
  while (!done() && g_get_monotonic_time() < deadline) {
    gint64 start = g_get_monotonic_time();
    gint64 polled = pollMicros;
    g_main_context_iteration(nullptr, TRUE);
    longest = std::max(longest, (g_get_monotonic_time() - start) - (pollMicros - polled));
  }
  return longest;
}

struct Page {
  std::filesystem::path folder;
  GRef<WebKitWebView> view;
  GtkWidget* window = nullptr;

  Page()
  {
    GCharPtr made(g_dir_make_tmp("orza-bench-XXXXXX", nullptr));
    folder = made.get();
    std::mt19937 random(42);
    for (auto [name, size] : {std::pair{"small.png", 4 << 10}, std::pair{"large.png", 5 << 20}}) {
      std::string bytes(static_cast<size_t>(size), '\0');
      for (char& c : bytes)
        c = static_cast<char>(random());
      std::ofstream(folder / name, std::ios::binary).write(bytes.data(), size);
    }
    view = GRef<WebKitWebView>(WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", WebContext::shared(), nullptr)));
    // Not shown: painting the window would add the toolkit's frames to the figures.
    window = gtk_window_new();
    gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(view.get()));
    bool loaded = false;
    g_signal_connect(view.get(), "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                       if (event == WEBKIT_LOAD_FINISHED)
                         *static_cast<bool*>(data) = true;
                     }),
                     &loaded);
    std::string base = LocalFileURL::baseURL((folder / "doc.md").string());
    webkit_web_view_load_html(view.get(), "<!doctype html><p>bench</p>", base.c_str());
    spinMeasuring([&] { return loaded; });
    g_signal_handlers_disconnect_by_data(view.get(), &loaded);
  }

  ~Page()
  {
    gtk_window_destroy(GTK_WINDOW(window));
    std::filesystem::remove_all(folder);
  }

  // Fetches `name` from the page; returns the byte count the page received, or -1.
  long fetch(const std::string& name, gint64& longestStretch)
  {
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "src", "s", name.c_str());
    const test::ScriptCall call = test::ScriptCall::startFunction(
        view.get(),
        "const r = await fetch(src + '?' + Math.random()); return (await "
        "r.arrayBuffer()).byteLength;",
        g_variant_dict_end(&arguments), test::World::Page);
    longestStretch = spinMeasuring([&] { return call.answered(); });
    const test::ScriptResult result = call.wait(0);
    return result.ok() && !std::isnan(result.number()) ? static_cast<long>(result.number()) : -1;
  }
};

Page& page()
{
  static Page* shared = new Page;
  return *shared;
}

void serve(benchmark::State& state, const char* name, long expected)
{
  gint64 longest = 0;
  LocalFileSchemeHandler::shared().takeLongestStretchMicros();
  for (auto _ : state) {
    gint64 stretch = 0;
    long bytes = page().fetch(name, stretch);
    if (bytes != expected) {
      state.SkipWithError("the page did not receive the whole file");
      return;
    }
    longest = std::max(longest, stretch);
  }
  state.counters["handler_longest_ms"] =
      double(LocalFileSchemeHandler::shared().takeLongestStretchMicros()) / 1000.0;
  state.counters["loop_longest_ms"] = double(longest) / 1000.0;
  state.SetBytesProcessed(int64_t(state.iterations()) * expected);
}

void BM_ServeSmallFile(benchmark::State& state)
{
  serve(state, "small.png", 4 << 10);
}
void BM_Serve5MBImage(benchmark::State& state)
{
  serve(state, "large.png", 5 << 20);
}

BENCHMARK(BM_ServeSmallFile)->Unit(benchmark::kMillisecond)->Iterations(50)->UseRealTime();
BENCHMARK(BM_Serve5MBImage)->Unit(benchmark::kMillisecond)->Iterations(30)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
  benchmark::Initialize(&argc, argv);
  if (!gtk_init_check()) {
    std::fprintf(stderr, "SchemeBench: no display; run through tests/run-gui.sh\n");
    return 1;
  }
  adw_init();
  g_main_context_set_poll_func(nullptr, timedPoll);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
