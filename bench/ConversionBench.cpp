// Decoding and fragment building over generated documents of about 60 KB, 1 MB and 10 MB, and
// conversion of texts made to defeat the math and emoji scans.
//
//   ConversionBench [benchmark flags]
//   ConversionBench --write-documents=DIR   writes the documents that scripts/bench-render.sh
//                                           times, and exits

#include "DocumentGenerator.h"

#include "Document/TextDecoding.h"
#include "Render/DocumentHTML.h"
#include "Render/MarkdownRenderer.h"

#include <benchmark/benchmark.h>
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>
#include <glib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>

namespace {

using namespace orza;

const std::string& utf8Document(size_t size)
{
  static std::map<size_t, std::string> cache;
  auto [it, inserted] = cache.try_emplace(size);
  if (inserted)
    it->second = bench::DocumentGenerator(1).document(size);
  return it->second;
}

const std::string& latin1Document(size_t size)
{
  static std::map<size_t, std::string> cache;
  auto [it, inserted] = cache.try_emplace(size);
  if (inserted) {
    std::string utf8 = bench::DocumentGenerator(2, true).document(size);
    gsize written = 0;
    char* latin1 = g_convert(utf8.data(), gssize(utf8.size()), "ISO-8859-1", "UTF-8", nullptr,
                             &written, nullptr);
    it->second.assign(latin1 ? latin1 : "", latin1 ? written : 0);
    g_free(latin1);
  }
  return it->second;
}

void BM_DecodeUTF8(benchmark::State& state)
{
  const std::string& bytes = utf8Document(size_t(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(TextDecoding::decode(bytes));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

// What the document does with a file it has read: the bytes are handed over, so well-formed
// UTF-8 is checked in place rather than copied.
void BM_DecodeUTF8Owned(benchmark::State& state)
{
  const std::string& bytes = utf8Document(size_t(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    std::string owned = bytes;
    state.ResumeTiming();
    benchmark::DoNotOptimize(TextDecoding::decode(std::move(owned)));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void BM_DecodeLatin1(benchmark::State& state)
{
  const std::string& bytes = latin1Document(size_t(state.range(0)));
  // Detection must succeed, or this would time the lossy fallback instead.
  if (TextDecoding::decode(bytes).find("café") == std::string::npos) {
    state.SkipWithError("the Latin-1 document was not detected");
    return;
  }
  for (auto _ : state)
    benchmark::DoNotOptimize(TextDecoding::decode(bytes));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void BM_DocumentHTMLMake(benchmark::State& state)
{
  const std::string& text = utf8Document(size_t(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(DocumentHTML::make(text));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

// The bare conversion of the same text, the yardstick for the fragment's overhead.
void BM_MarkdownRendererHtml(benchmark::State& state)
{
  const std::string& text = utf8Document(size_t(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(MarkdownRenderer::html(text));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

// The library on its own, used the way its command-line program uses it (same extensions and
// options as the viewer), in the same process: the yardstick without process start-up.
void BM_BareLibrary(benchmark::State& state)
{
  const std::string& text = utf8Document(size_t(state.range(0)));
  cmark_gfm_core_extensions_ensure_registered();
  constexpr int options = CMARK_OPT_VALIDATE_UTF8 | CMARK_OPT_FOOTNOTES | CMARK_OPT_UNSAFE;
  for (auto _ : state) {
    cmark_parser* parser = cmark_parser_new(options);
    for (const char* name : {"table", "strikethrough", "autolink", "tasklist", "tagfilter"})
      cmark_parser_attach_syntax_extension(parser, cmark_find_syntax_extension(name));
    cmark_parser_feed(parser, text.data(), text.size());
    cmark_node* document = cmark_parser_finish(parser);
    char* html = cmark_render_html(document, options, cmark_parser_get_syntax_extensions(parser));
    benchmark::DoNotOptimize(html);
    free(html);
    cmark_node_free(document);
    cmark_parser_free(parser);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

// Texts made to defeat the math and emoji scans: each must convert in time linear in its length
// (the complexity fit reports it). `state.range(0)` is the count of repeats.
std::string repeat(std::string_view unit, int64_t count)
{
  std::string out;
  out.reserve(unit.size() * size_t(count));
  for (int64_t i = 0; i < count; ++i)
    out += unit;
  return out;
}

void convertPathological(benchmark::State& state, const std::string& text)
{
  for (auto _ : state)
    benchmark::DoNotOptimize(MarkdownRenderer::html(text));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
  state.SetComplexityN(int64_t(text.size()));
}

// Dollars that each open an inline span that never closes: one paragraph of "$a " repeats.
void BM_PathologicalUnmatchedDollars(benchmark::State& state)
{
  convertPathological(state, repeat("$a ", state.range(0)));
}

// Every kind of opening, none closing: inline, displayed and with backticks of two lengths.
void BM_PathologicalUnmatchedOpenings(benchmark::State& state)
{
  convertPathological(state, repeat("$a $$b $`c $``d ", state.range(0)));
}

// A dollar before every character of ordinary text.
void BM_PathologicalDollarBeforeEveryCharacter(benchmark::State& state)
{
  const std::string prose = bench::DocumentGenerator(3).document(size_t(state.range(0)));
  std::string text;
  text.reserve(prose.size() * 2);
  for (char c : prose) {
    text += '$';
    text += c;
  }
  convertPathological(state, text);
}

// One line of ":a:" repeats: a colon for the shortcode scan every other character.
void BM_PathologicalShortcodeLine(benchmark::State& state)
{
  convertPathological(state, repeat(":a:", state.range(0)));
}

// The smallest sizes are large enough to leave the caches, so that the time per byte compares.
BENCHMARK(BM_PathologicalUnmatchedDollars)
    ->RangeMultiplier(4)
    ->Range(100'000, 1'600'000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PathologicalUnmatchedOpenings)
    ->RangeMultiplier(4)
    ->Range(100'000, 400'000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PathologicalDollarBeforeEveryCharacter)
    ->RangeMultiplier(4)
    ->Range(256 * 1024, 2 * 1024 * 1024)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PathologicalShortcodeLine)
    ->Arg(10 * 1024 * 1024 / 3 / 4)
    ->Arg(10 * 1024 * 1024 / 3 / 2)
    ->Arg(10 * 1024 * 1024 / 3)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

void sizes(benchmark::internal::Benchmark* b)
{
  b->Arg(int64_t(bench::kSmallDocument))
      ->Arg(int64_t(bench::kMediumDocument))
      ->Arg(int64_t(bench::kLargeDocument))
      ->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_DecodeUTF8)->Apply(sizes);
BENCHMARK(BM_DecodeUTF8Owned)->Apply(sizes);
BENCHMARK(BM_DecodeLatin1)->Apply(sizes);
BENCHMARK(BM_DocumentHTMLMake)->Apply(sizes);
BENCHMARK(BM_MarkdownRendererHtml)->Apply(sizes);
BENCHMARK(BM_BareLibrary)->Apply(sizes);

int writeDocuments(const std::filesystem::path& dir)
{
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  const std::pair<const char*, size_t> files[] = {{"small-60k.md", bench::kSmallDocument},
                                                  {"medium-1m.md", bench::kMediumDocument},
                                                  {"large-10m.md", bench::kLargeDocument}};
  for (const auto& [name, size] : files) {
    std::ofstream out(dir / name, std::ios::binary);
    const std::string& text = utf8Document(size);
    out.write(text.data(), std::streamsize(text.size()));
    if (!out) {
      std::fprintf(stderr, "ConversionBench: cannot write %s\n", (dir / name).c_str());
      return 1;
    }
    std::printf("%s\n", (dir / name).c_str());
  }
  return 0;
}

} // namespace

int main(int argc, char** argv)
{
  constexpr const char* kWrite = "--write-documents=";
  if (argc == 2 && std::strncmp(argv[1], kWrite, std::strlen(kWrite)) == 0)
    return writeDocuments(argv[1] + std::strlen(kWrite));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
