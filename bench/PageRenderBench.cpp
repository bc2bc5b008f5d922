// The page in the real engine: how long ORZA.render takes to put a document in place, how long
// until every code block is highlighted, and the longest stretch the page's main thread was
// busy while highlighting. Needs a display: run it under tests/run-gui.sh.
//
// The documents are the generated ~60 KB and ~1 MB Markdown of the conversion benchmarks. A
// re-render keeping the place comes as the viewer sends one, with the lengths of its blocks, or
// without them, as for a fragment that cannot be cut into blocks.

// The shell fixture of the tests is compiled in directly: the benchmark build links only the
// core library.
#include "tests/support/ShellPage.cpp"

#include "Render/DocumentHTML.h"
#include "bench/DocumentGenerator.h"
#include "tests/support/Corpus.h"

#include <adwaita.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using orza::test::ShellPage;

// The foundation benchmarks' documents, converted as the viewer converts them.
std::string document(size_t bytes)
{
  return orza::DocumentHTML::make(orza::bench::DocumentGenerator().document(bytes));
}

ShellPage& page()
{
  static std::unique_ptr<ShellPage> shared = [] {
    auto made = std::make_unique<ShellPage>();
    if (!made->load())
      std::fprintf(stderr, "PageRenderBench: the shell did not load\n");
    return made;
  }();
  return *shared;
}

// Runs one render inside the page and reports its timings as JSON numbers, all measured with
// the page's own clock so the native round trip is left out.
const char* const kMeasure = R"JS(
  const longTasks = [];
  let observer = null;
  if (typeof PerformanceObserver === "function" &&
      (PerformanceObserver.supportedEntryTypes || []).includes("longtask")) {
    observer = new PerformanceObserver((list) => {
      for (const e of list.getEntries()) longTasks.push(e.duration);
    });
    observer.observe({ entryTypes: ["longtask"] });
  }
  // A re-render keeping the place starts from the middle of the same document, as after a save.
  if (keep) {
    await ORZA.render(html, "orza://doc/", false, blocks);
    window.scrollTo(0, document.documentElement.scrollHeight / 2);
    document.body.offsetHeight;
  }
  const t0 = performance.now();
  const status = await ORZA.render(html, "orza://doc/", keep !== 0, blocks);
  const inserted = performance.now() - t0;
  // In place: inserted and laid out, what the first frame will show.
  document.body.offsetHeight;
  const laidOut = performance.now() - t0;
  await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  const painted = performance.now() - t0;
  // Without long-task entries, the longest gap between the ticks of a fast timer stands in.
  let last = performance.now(), maxGap = 0;
  const timer = setInterval(() => {
    const now = performance.now();
    maxGap = Math.max(maxGap, now - last);
    last = now;
  }, 4);
  await ORZA.whenHighlighted();
  const highlighted = performance.now() - t0;
  clearInterval(timer);
  maxGap = Math.max(maxGap, performance.now() - last);
  if (observer) observer.disconnect();
  return {
    status, inserted, laidOut, painted, highlighted,
    longest: observer ? Math.max(0, ...longTasks) : maxGap,
    source: observer ? 1 : 0,
  };
)JS";

// A page far denser in blocks than prose, as in long generated reports; its contents list has
// as many entries as it has sections.
std::string denseDocument(size_t bytes)
{
  return orza::DocumentHTML::makeForPage(orza::test::denseDocument(bytes));
}

void measureRender(benchmark::State& state, const std::string& html, bool keep,
                   const std::string& blocks = {})
{
  double inserted = 0, laidOut = 0, painted = 0, highlighted = 0, longest = 0;
  bool longTaskEntries = false;
  for (auto _ : state) {
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&args, "{sv}", "html", g_variant_new_string(html.c_str()));
    g_variant_builder_add(&args, "{sv}", "keep", g_variant_new_int32(keep ? 1 : 0));
    g_variant_builder_add(&args, "{sv}", "blocks", g_variant_new_string(blocks.c_str()));
    ShellPage::Result r = page().call(kMeasure, g_variant_builder_end(&args), 900);
    if (!r.ok() || !r.value || !jsc_value_is_object(r.value.get())) {
      state.SkipWithError(("render failed: " + r.error).c_str());
      break;
    }
    auto field = [&](const char* name) {
      orza::GRef<JSCValue> v = orza::adoptGRef(jsc_value_object_get_property(r.value.get(), name));
      return jsc_value_to_double(v.get());
    };
    state.SetIterationTime(field("laidOut") / 1000.0);
    inserted += field("inserted");
    laidOut += field("laidOut");
    painted += field("painted");
    highlighted += field("highlighted");
    longest = std::max(longest, field("longest"));
    longTaskEntries = field("source") != 0;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["bytes"] = static_cast<double>(html.size());
  state.counters["inserted_ms"] = inserted / n;
  state.counters["in_place_ms"] = laidOut / n;
  state.counters["first_frame_ms"] = painted / n;
  state.counters["highlighted_ms"] = highlighted / n;
  state.counters[longTaskEntries ? "longest_task_ms" : "longest_timer_gap_ms"] = longest;
}

void BM_Render(benchmark::State& state)
{
  state.SetLabel(state.range(1) ? "re-render keeping the place" : "fresh render");
  measureRender(state, document(static_cast<size_t>(state.range(0))), state.range(1) != 0);
}

// A dense page with its block lengths, re-rendered as a window sends it after a save (the
// generated documents have footnotes, which tie their blocks together).
void BM_RenderByBlocks(benchmark::State& state)
{
  state.SetLabel("dense blocks, re-render keeping the place, by blocks");
  std::vector<std::uint32_t> lengths;
  const std::string html = orza::DocumentHTML::makeForPage(
      orza::test::denseDocument(static_cast<size_t>(state.range(0))), &lengths);
  if (lengths.empty()) {
    state.SkipWithError("the document did not come with its blocks");
    return;
  }
  std::string blocks;
  for (std::uint32_t length : lengths)
    blocks += (blocks.empty() ? "" : ",") + std::to_string(length);
  measureRender(state, html, true, blocks);
}

// "highlighted_ms" is the whole page laid out and highlighted.
void BM_RenderDense(benchmark::State& state)
{
  state.SetLabel("dense blocks, fresh render");
  measureRender(state, denseDocument(static_cast<size_t>(state.range(0))), false);
}

// A page of 1,000 inline formulas, 100 display formulas (half in $$, half in math fences) and
// 50 diagrams in 50 sections, written in Markdown and converted as the viewer converts it; or
// the same page with only its formulas, or only its diagrams, to tell which costs what.
enum Figures { kFormulasAndDiagrams, kFormulasOnly, kDiagramsOnly };

std::string figuresDocument(Figures figures)
{
  std::string markdown;
  for (int section = 0; section < 50; ++section) {
    const std::string n = std::to_string(section);
    markdown += "## Section " + n + "\n\n";
    if (figures != kDiagramsOnly) {
      for (int i = 0; i < 20; ++i)
        markdown += "Term $a_{" + std::to_string(i) + "} = \\frac{" + n + "}{x^2 + " +
                    std::to_string(i) + "}$ and ";
      markdown += "so on.\n\n$$\\sum_{k=1}^{" + n + "} \\frac{1}{k^2} = \\int_0^1 \\sqrt{1 + t^{" +
                  n + "}}\\,dt$$\n\n";
      markdown += "```math\n\\begin{pmatrix} a & b \\\\ c & d \\end{pmatrix}^{" + n + "}\n```\n\n";
    }
    if (figures != kFormulasOnly)
      markdown += "```mermaid\ngraph LR\n  A" + n + "[Start " + n +
                  "] --> B{Check}\n  B -->|yes| C[Done]\n  B -->|no| D[Retry]\n  D --> A" + n +
                  "\n```\n\n";
  }
  return orza::DocumentHTML::makeForPage(markdown);
}

// On a fresh page, as a window gets it: the page is on screen before the libraries have come
// ("first_frame_ms" against "typeset_ms", when the formulas and the diagrams near the viewport
// are done; "all_formulas_ms", when the last formula is in place, found by the tick after it),
// everything is typeset and drawn by "all_drawn_ms", and "longest_*" is the longest
// stretch the page's main thread was busy from the render on, the libraries' own start-up
// included; "longest_gap_after_first_frame_ms" leaves out the render and its first frame, which
// are the page's whatever it holds.
const char* const kMeasureFigures = R"JS(
  const longTasks = [];
  let observer = null;
  if (typeof PerformanceObserver === "function" &&
      (PerformanceObserver.supportedEntryTypes || []).includes("longtask")) {
    observer = new PerformanceObserver((list) => {
      for (const e of list.getEntries()) longTasks.push(e.duration);
    });
    observer.observe({ entryTypes: ["longtask"] });
  }
  // Every formula typeset (none of these fails) is read from a live list at each tick.
  const typesetLive = document.getElementsByClassName("orza-typeset");
  let formulasAt = 0;
  let last = performance.now(), maxGap = 0, maxAfterFrame = 0, framed = false;
  const t0 = performance.now();
  const timer = setInterval(() => {
    const now = performance.now();
    maxGap = Math.max(maxGap, now - last);
    if (framed) maxAfterFrame = Math.max(maxAfterFrame, now - last);
    last = now;
    if (!formulasAt && expected && typesetLive.length >= expected) formulasAt = now - t0;
  }, 4);
  await ORZA.render(html, "orza://doc/", false, "");
  document.body.offsetHeight;
  await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  const painted = performance.now() - t0;
  framed = true;
  const typesetBefore = document.querySelectorAll("#content .katex").length;
  await ORZA.whenHighlighted();
  const typeset = performance.now() - t0;
  // The last formulas may go in place in the task that settles the page, before another tick.
  if (!formulasAt && expected && typesetLive.length >= expected) formulasAt = typeset;
  await ORZA.revealEverything();
  const drawn = performance.now() - t0;
  if (!formulasAt && expected) formulasAt = drawn;
  clearInterval(timer);
  maxGap = Math.max(maxGap, performance.now() - last);
  maxAfterFrame = Math.max(maxAfterFrame, performance.now() - last);
  if (observer) observer.disconnect();
  return {
    painted, typeset, drawn, typesetBefore, formulasAt, maxAfterFrame,
    formulas: document.querySelectorAll("#content .katex").length,
    diagrams: document.querySelectorAll("#content .orza-diagram > svg").length,
    longest: observer ? Math.max(0, ...longTasks) : maxGap,
    source: observer ? 1 : 0,
  };
)JS";

void BM_RenderFigures(benchmark::State& state)
{
  const auto figures = static_cast<Figures>(state.range(0));
  state.SetLabel(figures == kFormulasOnly   ? "1000 inline, 100 display formulas, fresh page"
                 : figures == kDiagramsOnly ? "50 diagrams, fresh page"
                                            : "1000 inline, 100 display formulas, 50 diagrams, "
                                              "fresh page");
  const std::string html = figuresDocument(figures);
  double painted = 0, typeset = 0, drawn = 0, longest = 0, before = 0, formulas = 0, afterFrame = 0;
  bool longTaskEntries = false;
  for (auto _ : state) {
    ShellPage fresh;
    if (!fresh.load()) {
      state.SkipWithError("the shell did not load");
      break;
    }
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&args, "{sv}", "html", g_variant_new_string(html.c_str()));
    g_variant_builder_add(&args, "{sv}", "expected",
                          g_variant_new_int32(figures == kDiagramsOnly ? 0 : 1100));
    ShellPage::Result r = fresh.call(kMeasureFigures, g_variant_builder_end(&args), 300);
    if (!r.ok() || !r.value || !jsc_value_is_object(r.value.get())) {
      state.SkipWithError(("render failed: " + r.error).c_str());
      break;
    }
    auto field = [&](const char* name) {
      orza::GRef<JSCValue> v = orza::adoptGRef(jsc_value_object_get_property(r.value.get(), name));
      return jsc_value_to_double(v.get());
    };
    if (field("formulas") != (figures == kDiagramsOnly ? 0 : 1100) ||
        field("diagrams") != (figures == kFormulasOnly ? 0 : 50)) {
      state.SkipWithError("not everything was typeset and drawn");
      break;
    }
    state.SetIterationTime(field("drawn") / 1000.0);
    painted += field("painted");
    typeset += field("typeset");
    drawn += field("drawn");
    formulas += field("formulasAt");
    before = std::max(before, field("typesetBefore"));
    longest = std::max(longest, field("longest"));
    afterFrame = std::max(afterFrame, field("maxAfterFrame"));
    longTaskEntries = field("source") != 0;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["longest_gap_after_first_frame_ms"] = afterFrame;
  state.counters["first_frame_ms"] = painted / n;
  state.counters["typeset_ms"] = typeset / n;
  if (figures != kDiagramsOnly)
    state.counters["all_formulas_ms"] = formulas / n;
  state.counters["all_drawn_ms"] = drawn / n;
  state.counters["typeset_at_first_frame"] = before;
  state.counters[longTaskEntries ? "longest_task_ms" : "longest_timer_gap_ms"] = longest;
}

BENCHMARK(BM_RenderFigures)
    ->Arg(kFormulasAndDiagrams)
    ->Arg(kFormulasOnly)
    ->Arg(kDiagramsOnly)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The arguments are the Markdown size in bytes and whether the render keeps the place.
BENCHMARK(BM_Render)
    ->Args({orza::bench::kSmallDocument, 0})
    ->Args({orza::bench::kSmallDocument, 1})
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Render)
    ->Args({orza::bench::kMediumDocument, 0})
    ->Args({orza::bench::kMediumDocument, 1})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_RenderByBlocks)
    ->Arg(orza::bench::kSmallDocument)
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderByBlocks)
    ->Arg(orza::bench::kMediumDocument)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_RenderDense)
    ->Arg(orza::bench::kMediumDocument)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
  benchmark::Initialize(&argc, argv);
  if (!gtk_init_check()) {
    std::fprintf(stderr, "PageRenderBench: no display; run it under tests/run-gui.sh\n");
    return 1;
  }
  adw_init();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
