// What marking a save's changes adds to the in-place update of a 1 MB document: the same
// updates in two pages of the real engine, one with the page script and one with the same
// script less the marking (the comparison of the changed middle and the marks themselves), each
// timed inside the page from the render call to the frame after it, and the marking's steps
// timed on their own in the first. Needs a display: run it under tests/run-gui.sh.

// The shell fixture of the tests is compiled in directly: the benchmark build links only the
// core library.
#include "tests/support/ShellPage.cpp"

#include "Render/DocumentHTML.h"
#include "Render/HTMLShell.h"

#include <adwaita.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using orza::test::ShellPage;

// A long reference of about `bytes`: numbered sections of a heading, prose, a list and code.
// `edited` sections have their prose changed; `footnote` ties the blocks together, so that the
// fragment comes whole.
std::string reference(std::size_t bytes, const std::vector<int>& edited, bool footnote)
{
  std::string text = "# Reference\n\n";
  for (int section = 0; text.size() < bytes; ++section) {
    const std::string n = std::to_string(section);
    const bool edit = std::find(edited.begin(), edited.end(), section) != edited.end();
    text += "## Section " + n + "\n\n";
    text += (edit ? "Edited prose of section " : "Prose of section ") + n +
            ", with *emphasis*, a [link](https://example.org/" + n +
            ") and `code`, long enough to wrap once or twice in a window.\n\n";
    text += "- the first point of " + n + "\n- the second point\n- the third point\n\n";
    text += "```cpp\nint section" + n + "() { return " + n + "; }\n```\n\n";
    text += "Closing remarks of section " + n + ", a line of its own.\n\n";
  }
  if (footnote)
    text += "A note.[^1]\n\n[^1]: The footnote.\n";
  return text;
}

struct Fragment {
  std::string html;
  std::string blocks;
};

Fragment converted(const std::string& markdown)
{
  std::vector<std::uint32_t> lengths;
  Fragment out;
  out.html = orza::DocumentHTML::makeForPage(markdown, &lengths);
  for (std::uint32_t length : lengths)
    out.blocks += (out.blocks.empty() ? "" : ",") + std::to_string(length);
  return out;
}

// The page script with each step of the marking timed into globalThis.markMs (the comparison
// of the changed middle, finding the changed elements, marking them), and the page script less
// those steps; nullopt where the script no longer reads as this benchmark expects.
const char* const kMarkingSteps[] = {
    "found = { bySource, count: fresh.count, ...middleChanges(head, old.length - tail, end, "
    "fresh) };",
    "change = changesIn(units, bySource);",
    "change = changesIn(shown.units, shown.bySource);",
    "Changes.show(Update.lastChange());",
};
const char* const kWithoutMarking[] = {"found = null;", "change = null;", "change = null;",
                                       "void 0;"};

std::optional<std::vector<std::string>> scriptsWith(bool marking)
{
  std::vector<std::string> scripts = orza::HTMLShell::scripts();
  std::string& page = scripts.back();
  for (std::size_t k = 0; k < std::size(kMarkingSteps); ++k) {
    const std::string from = kMarkingSteps[k];
    const std::string to =
        marking
            ? "{ const markT0 = performance.now(); " + from +
                  " globalThis.markMs = (globalThis.markMs || 0) + performance.now() - markT0; }"
            : std::string(kWithoutMarking[k]);
    const std::size_t at = page.find(from);
    if (at == std::string::npos)
      return std::nullopt;
    page.replace(at, from.size(), to);
  }
  return scripts;
}

struct Pages {
  std::unique_ptr<ShellPage> marked;
  std::unique_ptr<ShellPage> unmarked;
};

Pages& pages()
{
  static Pages shared = [] {
    Pages made;
    auto marked = scriptsWith(true);
    auto unmarked = scriptsWith(false);
    if (marked && unmarked) {
      ShellPage::Options options;
      options.scripts = std::move(*marked);
      made.marked = std::make_unique<ShellPage>(options);
      options.scripts = std::move(*unmarked);
      made.unmarked = std::make_unique<ShellPage>(options);
    }
    for (ShellPage* page : {made.marked.get(), made.unmarked.get()})
      if (page && !page->load())
        std::fprintf(stderr, "ChangeMarksBench: the shell did not load\n");
    return made;
  }();
  return shared;
}

struct Timing {
  double update = -1; // from the call to the frame after it
  double marking = 0; // the marking's steps in the script, within that
};

// Renders `fragment` keeping the place and times it with the page's clock; a negative update
// on failure.
Timing timedUpdate(ShellPage& page, const Fragment& fragment)
{
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&args, "{sv}", "html", g_variant_new_string(fragment.html.c_str()));
  g_variant_builder_add(&args, "{sv}", "blocks", g_variant_new_string(fragment.blocks.c_str()));
  ShellPage::Result r = page.call(R"JS(
    globalThis.markMs = 0;
    const t0 = performance.now();
    await ORZA.render(html, "orza://doc/", true, blocks);
    document.body.offsetHeight;
    await new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)));
    return (performance.now() - t0) + " " + globalThis.markMs;
  )JS",
                                  g_variant_builder_end(&args), 300);
  Timing timing;
  if (r.ok())
    std::sscanf(r.string().c_str(), "%lf %lf", &timing.update, &timing.marking);
  return timing;
}

double median(std::vector<double> values)
{
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// One case: a 1 MB document updated back and forth between two versions that differ in the
// sections `edited`, in both pages by turns.
void measure(benchmark::State& state, const std::vector<int>& edited, bool footnote)
{
  Pages& both = pages();
  if (!both.marked || !both.unmarked) {
    state.SkipWithError("the page script no longer reads as this benchmark expects");
    return;
  }
  const Fragment original = converted(reference(1 << 20, {}, footnote));
  const Fragment changed = converted(reference(1 << 20, edited, footnote));
  state.counters["blocks_sent"] = original.blocks.empty() ? 0 : 1;
  for (ShellPage* page : {both.marked.get(), both.unmarked.get()}) {
    if (!page->render(original.html, "orza://doc/", false, original.blocks).ok()) {
      state.SkipWithError("the first render failed");
      return;
    }
  }
  std::vector<double> withMarks, withoutMarks, marking;
  bool forth = true;
  for (auto _ : state) {
    const Fragment& next = forth ? changed : original;
    forth = !forth;
    const Timing marked = timedUpdate(*both.marked, next);
    const Timing unmarked = timedUpdate(*both.unmarked, next);
    if (marked.update < 0 || unmarked.update < 0) {
      state.SkipWithError("an update failed");
      return;
    }
    withMarks.push_back(marked.update);
    withoutMarks.push_back(unmarked.update);
    marking.push_back(marked.marking);
    state.SetIterationTime(marked.update / 1000.0);
  }
  state.counters["update_ms"] = median(withoutMarks);
  state.counters["update_with_marks_ms"] = median(withMarks);
  // The two pages' medians differ by the noise of a shared machine too; the script's own share
  // is timed directly, and the difference holds the style and paint of the marks besides.
  state.counters["marks_script_ms"] = median(marking);
  state.counters["marks_script_max_ms"] = *std::max_element(marking.begin(), marking.end());
  state.counters["marks_ms"] = std::max(0.0, median(withMarks) - median(withoutMarks));
}

void BM_MarkOneChangedBlock(benchmark::State& state)
{
  state.SetLabel("1 MB, one block changed, updated in place");
  measure(state, {1000}, false);
}

void BM_MarkChangesAcrossTheDocument(benchmark::State& state)
{
  state.SetLabel("1 MB, 16 blocks changed from start to end, built anew");
  std::vector<int> edited;
  for (int i = 0; i < 16; ++i)
    edited.push_back(50 + i * 120);
  measure(state, edited, false);
}

void BM_MarkOneChangeWithoutBlocks(benchmark::State& state)
{
  state.SetLabel("1 MB, one block changed, a fragment that comes whole");
  measure(state, {1000}, true);
}

BENCHMARK(BM_MarkOneChangedBlock)->Iterations(21)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarkChangesAcrossTheDocument)
    ->Iterations(9)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarkOneChangeWithoutBlocks)
    ->Iterations(9)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
  benchmark::Initialize(&argc, argv);
  if (!gtk_init_check()) {
    std::fprintf(stderr, "ChangeMarksBench: no display; run it under tests/run-gui.sh\n");
    return 1;
  }
  adw_init();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
