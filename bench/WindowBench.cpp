// Document windows as the reader feels them, on the real engine (run under tests/run-gui.sh):
//  - save to screen: from the write of the file to the end of the display, the watcher's
//    debounce included, for about 60 KB and 1 MB (median of 20 saves; goals 100 and 300 ms);
//  - open to screen: from asking the document controller for a 60 KB file, with the pool's
//    spare view warm, to the first display (goal under 150 ms);
//  - closing a window: from the call that closes it to its return, with the store of reading
//    places full, and the main thread's share of remembering the place timed on its own beside
//    it (goal: within the spread of the closing times);
//  - the heading picker on a 10 MB document (the page holds its first 4 MiB): from asking for
//    it to its list of every heading, and each keystroke of a query to its list (goal under
//    16 ms a keystroke);
//  - memory: PSS of this process and its web engine processes after opening and closing 50 and 100
//    windows one after another, against the figure after the first (goal within 10%), with the
//    application's and the web processes' shares beside it.

#include "App/GraphicsSetup.h"
#include "Document/DocumentController.h"
#include "Document/DocumentWindowController.h"
#include "Document/HeadingPicker.h"
#include "Document/MarkdownDocument.h"
#include "Render/WebViewPool.h"
#include "Support/ReadingPlaceStore.h"
#include "tests/support/TestDocuments.h"
#include "tests/support/TestSupport.h"

#include <adwaita.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using orza::DocumentController;
using orza::DocumentWindowController;
using orza::MarkdownDocument;

bool spinUntil(const std::function<bool()>& done, double seconds)
{
  const gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(seconds * G_USEC_PER_SEC);
  while (!done()) {
    if (g_get_monotonic_time() > deadline)
      return false;
    g_main_context_iteration(nullptr, FALSE);
    if (!g_main_context_pending(nullptr))
      g_usleep(200);
  }
  return true;
}

void spinFor(double seconds)
{
  spinUntil([] { return false; }, seconds);
}

double nowMilliseconds()
{
  return g_get_monotonic_time() / 1000.0;
}

double threadCPUMilliseconds()
{
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
}

double median(std::vector<double> values)
{
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Markdown of about `bytes` bytes shaped like a long README or design note: sections of prose
// with emphasis, links and lists, and a code block and a table in every fourth section.
std::string makeDocument(size_t bytes, int version)
{
  std::string text = "# Benchmark document, version " + std::to_string(version) + "\n\n";
  const std::string prose =
      "## A section\n\nSome *emphasis*, **strong** text, `inline code` and a [link](other.md). "
      "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt "
      "ut labore et dolore magna aliqua. Ut enim ad minim veniam, quis nostrud exercitation.\n\n"
      "- first item\n- second item with ~~strike~~\n- [ ] a task\n\n";
  const std::string extras =
      "```cpp\nint main(int argc, char** argv) {\n  return argc > 1 ? 0 : 1;\n}\n```\n\n"
      "| name | value |\n|---|---|\n| a | 1 |\n| b | 2 |\n\n";
  for (int section = 0; text.size() < bytes; ++section) {
    text += prose;
    if (section % 4 == 3)
      text += extras;
  }
  return text;
}

struct Folder {
  Folder()
  {
    char* made = g_dir_make_tmp("orza-window-bench-XXXXXX", nullptr);
    path = made;
    g_free(made);
  }
  ~Folder()
  {
    std::string command = "rm -rf '" + path + "'";
    if (std::system(command.c_str()) != 0)
      std::fprintf(stderr, "could not remove %s\n", path.c_str());
  }
  std::string file(const std::string& name) const { return path + "/" + name; }
  std::string path;
};

// Writes in place, as most editors' plain save does.
void writeFile(const std::string& path, const std::string& text)
{
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::shared_ptr<MarkdownDocument> open(const std::string& path)
{
  bool done = false;
  std::shared_ptr<MarkdownDocument> opened;
  orza::test::documents().openDocument(path, [&](std::shared_ptr<MarkdownDocument> document) {
    opened = std::move(document);
    done = true;
  });
  spinUntil([&] { return done; }, 30);
  return opened;
}

void closeAll()
{
  for (auto& document : orza::test::documents().documents())
    orza::test::documents().documentClosed(*document);
  spinFor(0.2);
}

// The pool refills 0.6 s after a dequeue; give the new spare time to load its page as well.
void warmPool()
{
  orza::WebViewPool::shared().prewarm();
  spinFor(1.5);
}

void saveToScreen(benchmark::State& state)
{
  const size_t bytes = static_cast<size_t>(state.range(0));
  Folder folder;
  const std::string path = folder.file("save.md");
  writeFile(path, makeDocument(bytes, 0));
  warmPool();
  auto document = open(path);
  if (!document || !document->windowController()) {
    state.SkipWithError("the document did not open");
    return;
  }
  int displays = 0;
  document->windowController()->setOnDisplayed([&](const std::string&) { ++displays; });
  spinUntil([&] { return displays >= 1; }, 30);

  std::vector<double> samples;
  int version = 0;
  for (auto _ : state) {
    for (int save = 0; save < 20; ++save) {
      spinFor(0.3); // let the previous save settle, as between two real saves
      const int before = displays;
      const std::string text = makeDocument(bytes, ++version);
      const double start = nowMilliseconds();
      writeFile(path, text);
      if (!spinUntil([&] { return displays > before; }, 60)) {
        state.SkipWithError("a save was never shown");
        break;
      }
      samples.push_back(nowMilliseconds() - start);
    }
  }
  state.counters["median_ms"] = median(samples);
  state.counters["max_ms"] =
      samples.empty() ? 0 : *std::max_element(samples.begin(), samples.end());
  state.counters["goal_ms"] = bytes < 500'000 ? 100 : 300;
  document.reset();
  closeAll();
}
BENCHMARK(saveToScreen)
    ->Arg(60 * 1024)
    ->Arg(1024 * 1024)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void openToScreen(benchmark::State& state)
{
  Folder folder;
  const std::string path = folder.file("open.md");
  writeFile(path, makeDocument(60 * 1024, 0));
  std::vector<double> samples;
  for (auto _ : state) {
    for (int round = 0; round < 10; ++round) {
      warmPool();
      int displays = 0;
      bool opened = false;
      const double start = nowMilliseconds();
      orza::test::documents().openDocument(path, [&](std::shared_ptr<MarkdownDocument> document) {
        opened = document && document->windowController();
        if (opened)
          document->windowController()->setOnDisplayed([&](const std::string&) { ++displays; });
      });
      if (!spinUntil([&] { return displays >= 1; }, 30) || !opened) {
        state.SkipWithError("the document was never shown");
        break;
      }
      samples.push_back(nowMilliseconds() - start);
      closeAll();
    }
  }
  state.counters["median_ms"] = median(samples);
  state.counters["goal_ms"] = 150;
}
BENCHMARK(openToScreen)->Iterations(1)->Unit(benchmark::kMillisecond);

void closeWindow(benchmark::State& state)
{
  Folder folder;
  orza::ReadingPlaceStore::setStoreFolderForTesting(folder.file("state"));
  orza::DocumentView view;
  view.place.blockKey = "s1a2b3c4d:120";
  view.place.headingKey = "h9f8e7d6c:14";
  for (size_t i = 0; i < orza::ReadingPlaceTable::kLimit; ++i) {
    view.place.block = static_cast<std::uint32_t>(i);
    orza::ReadingPlaceStore::remember(folder.file("other-" + std::to_string(i) + ".md"), view);
  }
  orza::ReadingPlaceStore::flush();
  const std::string path = folder.file("close.md");
  writeFile(path, makeDocument(60 * 1024, 0));
  std::vector<double> closes, remembers;
  for (auto _ : state) {
    for (int round = 0; round < 20; ++round) {
      int displays = 0;
      auto document = open(path);
      if (!document || !document->windowController()) {
        state.SkipWithError("the document did not open");
        break;
      }
      document->windowController()->setOnDisplayed([&](const std::string&) { ++displays; });
      if (!spinUntil([&] { return displays >= 1; }, 30)) {
        state.SkipWithError("the document was never shown");
        break;
      }
      spinFor(0.3); // the page reports its place once it has kept still
      const double start = nowMilliseconds();
      orza::test::documents().documentClosed(*document);
      closes.push_back(nowMilliseconds() - start);
      document.reset();
      spinFor(0.3);
      // What the closing window did for its place, once more on its own.
      const double remembering = nowMilliseconds();
      orza::ReadingPlaceStore::remember(path, view);
      remembers.push_back(nowMilliseconds() - remembering);
      spinFor(0.1);
    }
  }
  orza::ReadingPlaceStore::flush();
  orza::ReadingPlaceStore::setStoreFolderForTesting(std::nullopt);
  const double close = median(closes);
  std::vector<double> deviations;
  for (double c : closes)
    deviations.push_back(std::abs(c - close));
  state.counters["close_median_ms"] = close;
  state.counters["close_spread_ms"] = median(deviations); // the median absolute deviation
  state.counters["remember_median_ms"] = median(remembers);
}
BENCHMARK(closeWindow)->Iterations(1)->Unit(benchmark::kMillisecond);

void headingPickerOn10MB(benchmark::State& state)
{
  Folder folder;
  const std::string path = folder.file("headings.md");
  std::string text = "# Guide\n\n";
  static constexpr const char* topics[] = {"Installing", "Configuring", "Reading", "Printing",
                                           "Themes",     "Keyboard",    "Errors",  "Building"};
  for (int n = 0; text.size() < 10 * 1024 * 1024; ++n)
    text += "## " + std::to_string(n) + " " + topics[n % 8] + " the viewer, part " +
            std::to_string(n / 8) + "\n\nSome *prose* about it, with a [link](other.md) and " +
            "`code`, long enough to be a paragraph of a real guide.\n\n";
  writeFile(path, text);
  auto document = open(path);
  if (!document || !document->windowController()) {
    state.SkipWithError("the document did not open");
    return;
  }
  auto controller = document->windowController();
  int displays = 0;
  controller->setOnDisplayed([&](const std::string&) { ++displays; });
  spinUntil([&] { return displays >= 1; }, 60);
  orza::HeadingPicker& picker = controller->headingPicker();
  std::vector<double> opens, keystrokes, keystrokesCPU, first;
  size_t headings = 0;
  for (auto _ : state) {
    for (int round = 0; round < 5; ++round) {
      const double start = nowMilliseconds();
      picker.show();
      if (!spinUntil([&] { return !picker.shownTitles().empty(); }, 30)) {
        state.SkipWithError("the picker never listed the headings");
        break;
      }
      opens.push_back(nowMilliseconds() - start);
      headings = picker.shownTitles().size();
      // Typed a letter at a time at the end of the field, as the keyboard does.
      const std::string query = "keybrd prt 12";
      for (size_t n = 0; n < query.size(); ++n) {
        int at = static_cast<int>(n);
        const double typed = nowMilliseconds();
        const double typedCPU = threadCPUMilliseconds();
        gtk_editable_insert_text(GTK_EDITABLE(picker.entry()), query.c_str() + n, 1, &at);
        keystrokes.push_back(nowMilliseconds() - typed);
        keystrokesCPU.push_back(threadCPUMilliseconds() - typedCPU);
      }
      first.push_back(keystrokes[keystrokes.size() - query.size()]);
      picker.close();
      spinFor(0.2);
    }
  }
  state.counters["headings"] = static_cast<double>(headings);
  state.counters["open_median_ms"] = median(opens);
  state.counters["keystroke_median_ms"] = median(keystrokes);
  // The first letter takes the list from every heading to those that have it: the most work.
  state.counters["first_keystroke_median_ms"] = median(first);
  // The main thread's own time: on a busy machine the wall time holds waits for a core too.
  state.counters["keystroke_cpu_median_ms"] = median(keystrokesCPU);
  state.counters["keystroke_cpu_max_ms"] =
      keystrokesCPU.empty() ? 0 : *std::max_element(keystrokesCPU.begin(), keystrokesCPU.end());
  state.counters["keystroke_max_ms"] =
      keystrokes.empty() ? 0 : *std::max_element(keystrokes.begin(), keystrokes.end());
  controller.reset();
  document.reset();
  closeAll();
}
BENCHMARK(headingPickerOn10MB)->Iterations(1)->Unit(benchmark::kMillisecond);

// This process and every process below it (the web engine's web and network processes).
struct Footprint {
  double total = 0; // MB of PSS over the whole tree
  double app = 0;   // this process alone
  double web = 0;   // the web content processes
  int webProcesses = 0;
};

Footprint footprint()
{
  Footprint sum;
  const int self = static_cast<int>(getpid());
  for (int pid : orza::test::processTree()) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    const std::string name = orza::test::processName(pid);
    std::string line;
    while (std::getline(rollup, line)) {
      std::istringstream fields(line);
      std::string key, unit;
      long kilobytes = 0;
      if (!(fields >> key >> kilobytes >> unit) || key != "Pss:")
        continue;
      const double megabytes = kilobytes / 1024.0;
      sum.total += megabytes;
      if (pid == self) {
        sum.app += megabytes;
      } else if (name.rfind("WebKitWebProces", 0) == 0) {
        sum.web += megabytes;
        ++sum.webProcesses;
      }
    }
  }
  return sum;
}

void memoryAfterManyWindows(benchmark::State& state)
{
  Folder folder;
  const std::string path = folder.file("memory.md");
  writeFile(path, makeDocument(60 * 1024, 0));
  Footprint first, after50, last;
  const int cycles = static_cast<int>(state.range(0));
  for (auto _ : state) {
    for (int window = 1; window <= cycles; ++window) {
      int displays = 0;
      orza::test::documents().openDocument(path, [&](std::shared_ptr<MarkdownDocument> document) {
        if (document && document->windowController())
          document->windowController()->setOnDisplayed([&](const std::string&) { ++displays; });
      });
      if (!spinUntil([&] { return displays >= 1; }, 30)) {
        state.SkipWithError("a window was never shown");
        break;
      }
      closeAll();
      if (window == 1 || window == 50 || window == cycles) {
        spinFor(2.0); // let closed views' web processes exit and the pool refill
        (window == 1 ? first : window == 50 ? after50 : last) = footprint();
      }
    }
  }
  auto report = [&](const std::string& name, const Footprint& figure) {
    state.counters["pss_" + name + "_MB"] = figure.total;
    state.counters["app_" + name + "_MB"] = figure.app;
    state.counters["web_" + name + "_MB"] = figure.web;
    state.counters["web_processes_" + name] = figure.webProcesses;
  };
  report("first", first);
  report("after_50", after50);
  report("after_all", last);
  state.counters["growth_50_percent"] =
      first.total > 0 ? (after50.total - first.total) / first.total * 100 : 0;
  state.counters["growth_percent"] =
      first.total > 0 ? (last.total - first.total) / first.total * 100 : 0;
  // The viewer's own process apart from the engine's processes below it.
  state.counters["app_growth_percent"] =
      first.app > 0 ? (last.app - first.app) / first.app * 100 : 0;
  state.counters["web_growth_percent"] =
      first.web > 0 ? (last.web - first.web) / first.web * 100 : 0;
  // Caches fill over the first cycles; from 50 to the end shows whether growth continues.
  state.counters["growth_50_to_all_percent"] =
      after50.total > 0 ? (last.total - after50.total) / after50.total * 100 : 0;
  state.counters["goal_percent"] = 10;
}
// The argument is the number of open/close cycles; the figures after 50 and after all of them
// are both reported.
BENCHMARK(memoryAfterManyWindows)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
  // Draw the way the application does on this machine (see App/main.cpp).
  orza::GraphicsSetup::prepare();
  if (!gtk_init_check()) {
    std::fprintf(stderr, "WindowBench: no display; run through tests/run-gui.sh\n");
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
