// The native side of the reading features: the heading picker's filtering of 10,000 headings
// as a query is typed, the filter built when the picker opens, and what remembering a reading
// place costs the main thread as a window closes, with the store full.

#include "Document/HeadingFilter.h"
#include "Support/ReadingPlaceStore.h"
#include "Support/ReadingPlaces.h"
#include "tests/support/TestSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Headings as long references have them: numbered sections of a few words each.
std::vector<std::string> headings(int count)
{
  static constexpr const char* words[] = {
      "Installing", "the",     "viewer",    "Configuration", "of",        "files",  "Reading",
      "documents",  "Options", "Reference", "Keyboard",      "shortcuts", "Tables", "and",
      "lists",      "Images",  "Printing",  "Themes",        "Advanced",  "usage",  "Errors",
      "Appendix",   "Notes",   "Changes",   "Building",      "from",      "source", "Overview"};
  std::vector<std::string> out;
  out.reserve(count);
  std::uint32_t state = 12345;
  for (int i = 0; i < count; ++i) {
    std::string title = std::to_string(i / 100 + 1) + "." + std::to_string(i % 100 + 1);
    const int length = 2 + static_cast<int>(state % 5);
    for (int w = 0; w < length; ++w) {
      state = state * 1664525u + 1013904223u;
      title += " ";
      title += words[(state >> 8) % std::size(words)];
    }
    out.push_back(std::move(title));
  }
  return out;
}

// Each iteration types a query a letter at a time and filters after every letter, as the field
// does; the figures are per keystroke.
void BM_FilterHeadingsPerKeystroke(benchmark::State& state)
{
  const orza::HeadingFilter filter(headings(static_cast<int>(state.range(0))));
  const std::vector<std::string> queries = {"installing", "kbd shortcuts", "ref opt", "zz"};
  double slowest = 0, total = 0;
  std::size_t keystrokes = 0;
  for (auto _ : state) {
    for (const std::string& query : queries) {
      for (std::size_t n = 1; n <= query.size(); ++n) {
        const auto start = Clock::now();
        auto found = filter.filter(std::string_view(query).substr(0, n));
        benchmark::DoNotOptimize(found);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        slowest = std::max(slowest, ms);
        total += ms;
        ++keystrokes;
      }
    }
  }
  state.counters["per_keystroke_ms"] = keystrokes ? total / keystrokes : 0;
  state.counters["slowest_keystroke_ms"] = slowest;
}
BENCHMARK(BM_FilterHeadingsPerKeystroke)->Arg(10000)->Unit(benchmark::kMillisecond);

// What the picker does once per opening with the page's headings.
void BM_BuildHeadingFilter(benchmark::State& state)
{
  const std::vector<std::string> titles = headings(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    orza::HeadingFilter filter(titles);
    benchmark::DoNotOptimize(filter);
  }
}
BENCHMARK(BM_BuildHeadingFilter)->Arg(10000)->Unit(benchmark::kMillisecond);

// The main thread's share of remembering a place as a window closes: the table changed and
// written out to text; the file itself is written on the work queue.
void BM_RememberPlaceWithAFullStore(benchmark::State& state)
{
  orza::test::TempDir dir;
  orza::ReadingPlaceStore::setStoreFolderForTesting(dir.file("orza").string());
  orza::DocumentView view;
  view.place.blockKey = "s1a2b3c4d:120";
  view.place.headingKey = "h9f8e7d6c:14";
  view.zoom = 1.25;
  for (std::size_t i = 0; i < orza::ReadingPlaceTable::kLimit; ++i) {
    view.place.block = static_cast<std::uint32_t>(i);
    orza::ReadingPlaceStore::remember(
        "/home/reader/documents/project/notes/chapter-" + std::to_string(i) + ".md", view);
  }
  orza::ReadingPlaceStore::flush();
  std::uint32_t next = 0;
  for (auto _ : state) {
    view.place.block = ++next;
    orza::ReadingPlaceStore::remember(
        "/home/reader/documents/project/notes/chapter-" + std::to_string(next % 700) + ".md", view);
  }
  orza::ReadingPlaceStore::flush();
  orza::ReadingPlaceStore::setStoreFolderForTesting(std::nullopt);
}
BENCHMARK(BM_RememberPlaceWithAFullStore)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
