// The page in the real engine: how long ORZA.render takes to put a document in place, how long
// until every code block is highlighted, and the longest stretch the page's main thread was
// busy while highlighting. Needs a display: run it under tests/run-gui.sh.
//
// Documents are generated here as the HTML fragments the converter produces for typical
// Markdown (prose, lists, tables, code in several languages), at about 60 KB and 1 MB.

// The shell fixture of the tests is compiled in directly: the benchmark build links only the
// core library.
#include "tests/support/ShellPage.cpp"
#include "tests/support/TestSupport.cpp"

#include <adwaita.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

using orza::test::ShellPage;

const char* const kCode[] = {
    "<pre><code class=\"language-cpp\">// Sums the values that pass the filter.\n"
    "template &lt;typename T, typename F&gt;\nT sumIf(const std::vector&lt;T&gt;&amp; values, F "
    "keep)\n"
    "{\n  T total{};\n  for (const T&amp; v : values)\n    if (keep(v))\n      total += v;\n"
    "  return total;\n}\n</code></pre>\n",
    "<pre><code class=\"language-python\">def load(path: str) -&gt; dict:\n"
    "    \"\"\"Reads the settings file, ignoring comments.\"\"\"\n    result = {}\n"
    "    with open(path, encoding=\"utf-8\") as f:\n        for line in f:\n"
    "            if line.startswith(\"#\") or \"=\" not in line:\n                continue\n"
    "            key, value = line.split(\"=\", 1)\n            result[key.strip()] = "
    "value.strip()\n"
    "    return result\n</code></pre>\n",
    "<pre><code class=\"language-js\">export async function fetchAll(urls, limit = 4) {\n"
    "  const results = [];\n  for (let i = 0; i &lt; urls.length; i += limit) {\n"
    "    const batch = urls.slice(i, i + limit).map((u) =&gt; fetch(u).then((r) =&gt; r.json()));\n"
    "    results.push(...(await Promise.all(batch)));\n  }\n  return results;\n}\n</code></pre>\n",
    "<pre><code class=\"language-json\">{\n  \"name\": \"example\",\n  \"version\": \"1.2.3\",\n"
    "  \"dependencies\": { \"left-pad\": \"^1.3.0\" },\n  \"private\": true\n}\n</code></pre>\n",
    "<pre><code class=\"language-bash\">#!/usr/bin/env bash\nset -euo pipefail\n"
    "for f in \"$@\"; do\n  [ -f \"$f\" ] || { echo \"missing: $f\" &gt;&amp;2; exit 1; }\n"
    "  wc -l \"$f\"\ndone\n</code></pre>\n",
};

std::string section(int i)
{
  std::string n = std::to_string(i);
  std::string html = "<h2>Section " + n + ": configuring the reader</h2>\n";
  html += "<p>Every document opens in its own window. The viewer follows the file on disk, so "
          "saving it in an editor re-renders the page in place and keeps the <em>reading "
          "position</em>. Links to <a href=\"other-" +
          n +
          ".md\">other documents</a> open new "
          "windows; <code>inline code</code> and <strong>strong text</strong> read as usual.</p>\n";
  html += "<ul>\n<li>Tables with borders and zebra rows</li>\n<li>Task lists and footnotes</li>\n"
          "<li>Code in several languages, highlighted in idle time</li>\n</ul>\n";
  if (i % 3 == 0) {
    html += "<table>\n<thead>\n<tr>\n<th>Option</th>\n<th align=\"right\">Default</th>\n"
            "<th>Meaning</th>\n</tr>\n</thead>\n<tbody>\n";
    for (int r = 0; r < 4; ++r)
      html += "<tr>\n<td>option" + std::to_string(r) + "</td>\n<td align=\"right\">" +
              std::to_string(r * 10) + "</td>\n<td>what the option changes</td>\n</tr>\n";
    html += "</tbody>\n</table>\n";
  }
  html += kCode[i % 5];
  html += "<blockquote>\n<p>Quoted remarks keep their own colour and a bar on the left.</p>\n"
          "</blockquote>\n";
  return html;
}

std::string document(size_t bytes)
{
  std::string html = "<h1>Benchmark document</h1>\n";
  for (int i = 0; html.size() < bytes; ++i)
    html += section(i);
  return html;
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
  const t0 = performance.now();
  const status = await ORZA.render(html, "orza://doc/", false);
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

void BM_Render(benchmark::State& state)
{
  const std::string html = document(static_cast<size_t>(state.range(0)) * 1024);
  double inserted = 0, laidOut = 0, painted = 0, highlighted = 0, longest = 0;
  bool longTaskEntries = false;
  for (auto _ : state) {
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&args, "{sv}", "html", g_variant_new_string(html.c_str()));
    ShellPage::Result r = page().call(kMeasure, g_variant_builder_end(&args), 300);
    if (!r.ok || !r.value || !jsc_value_is_object(r.value.get())) {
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

// The arguments are sizes in KB.
BENCHMARK(BM_Render)->Arg(1)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Render)->Arg(60)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Render)->Arg(1024)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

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
