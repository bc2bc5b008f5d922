// Conversion time of every hostile or odd document, and how it grows with size for the
// shapes on which the Markdown library is known to go faster than linear.
//
//   build/bench/CorpusBench --benchmark_format=console

#include "Document/TextDecoding.h"
#include "Render/DocumentHTML.h"
#include "tests/support/Corpus.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using orza::test::repeat;

void convertCorpusCase(benchmark::State& state, const orza::test::CorpusCase* c)
{
  const std::string bytes = c->bytes();
  for (auto _ : state) {
    std::string html = orza::DocumentHTML::make(orza::TextDecoding::decode(bytes));
    benchmark::DoNotOptimize(html);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(bytes.size()));
}

// Shapes whose cost may grow faster than their size; each is measured at n, 2n, 4n, 8n so
// the growth shows in the ratios.
std::string shape(int kind, int n)
{
  switch (kind) {
  case 0: // one paragraph of many short lines
    return repeat("word word word\n", static_cast<std::size_t>(n));
  case 1: // a wide table
    return "|" + repeat(" h |", static_cast<std::size_t>(n)) + "\n|" +
           repeat("---|", static_cast<std::size_t>(n)) + "\n" +
           repeat("|" + repeat(" c |", static_cast<std::size_t>(n)) + "\n", 20);
  case 2: // deep list with blank lines
  {
    std::string s;
    for (int i = 0; i < n; ++i)
      s += std::string(static_cast<std::size_t>(i % 40) * 2, ' ') + "- item\n\n";
    return s;
  }
  case 3: // runs of opening brackets
    return repeat("[", static_cast<std::size_t>(n)) + "x\n";
  case 4: // runs of emphasis openers
    return repeat("*a ", static_cast<std::size_t>(n)) + "\n";
  case 5: // autolink-like text
    return repeat("www.a", static_cast<std::size_t>(n)) + "\n";
  case 6: // unclosed link destinations
    return repeat("[a](<", static_cast<std::size_t>(n)) + "\n";
  case 7: // backtick runs of growing length
  {
    std::string s;
    for (int i = 1; i <= n; ++i)
      s += std::string(static_cast<std::size_t>(i % 200 + 1), '`') + " ";
    return s + "\n";
  }
  default: // table with many rows and few columns
    return "| a | b |\n|---|---|\n" + repeat("| 1 | 2 |\n", static_cast<std::size_t>(n));
  }
}

const char* shapeNames[] = {"paragraph_lines", "wide_table",    "deep_list_blank",
                            "brackets",        "emphasis",      "autolink_like",
                            "open_link_dest",  "backtick_runs", "long_table"};

void convertShape(benchmark::State& state)
{
  const std::string text =
      shape(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    std::string html = orza::DocumentHTML::make(text);
    benchmark::DoNotOptimize(html);
  }
  state.SetLabel(shapeNames[state.range(0)]);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}

int registerAll()
{
  for (const auto& c : orza::test::corpus())
    benchmark::RegisterBenchmark((std::string("corpus/") + c.name).c_str(), convertCorpusCase, &c)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
  for (int kind = 0; kind < 9; ++kind)
    for (int n : {5000, 10000, 20000, 40000})
      benchmark::RegisterBenchmark("shape", convertShape)
          ->Args({kind, n})
          ->Unit(benchmark::kMillisecond)
          ->Iterations(1);
  return 0;
}

const int registered = registerAll();

} // namespace

BENCHMARK_MAIN();
