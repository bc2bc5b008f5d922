// A reload reads, decodes and compares the file on the work queue and applies the outcome on
// the main thread; each case times one reload of a 10 MB Markdown file, from asking for it to
// its outcome applied.

#include "Document/MarkdownDocument.h"

#include <benchmark/benchmark.h>
#include <glib.h>
#include <glib/gstdio.h>

#include <memory>
#include <string>

namespace {

void reload(orza::MarkdownDocument& document)
{
  bool done = false;
  document.reloadFromDisk([&] { done = true; });
  while (!done)
    g_main_context_iteration(nullptr, TRUE);
}

// About 10 MB of ordinary Markdown with accented letters in either normal form.
std::string makeDocument(bool decomposed, char variant)
{
  const std::string accent = decomposed ? "e\u0301" : "\u00e9";
  std::string paragraph = "## Section\n\nA caf" + accent +
                          " paragraph with *emphasis*, `code` and a [link](other.md). "
                          "Lorem ipsum dolor sit amet, consectetur adipiscing elit.\n\n"
                          "- item one\n- item two\n\n";
  std::string text;
  text.reserve(10'500'000);
  // The same number of paragraphs in either form, so the two forms are equivalent texts.
  for (int i = 0; i < 70'000; ++i)
    text += paragraph;
  text += variant;
  text += '\n';
  return text;
}

class ReloadFixture : public benchmark::Fixture {
public:
  void SetUp(const benchmark::State&) override
  {
    char* made = g_dir_make_tmp("orza-bench-XXXXXX", nullptr);
    dir = made;
    g_free(made);
    path = dir + "/doc.md";
    write(makeDocument(false, 'a'));
    document = orza::MarkdownDocument::create(path);
    reload(*document);
    changes = 0;
    document->setOnChange([this] { ++changes; });
  }
  void TearDown(const benchmark::State&) override
  {
    document.reset();
    g_unlink(path.c_str());
    g_rmdir(dir.c_str());
  }
  void write(const std::string& text)
  {
    g_file_set_contents(path.c_str(), text.data(), text.size(), nullptr);
  }

  std::string dir, path;
  std::shared_ptr<orza::MarkdownDocument> document;
  long changes = 0;
};

// The common case after a save that did not touch the text (or a second event of one save).
BENCHMARK_F(ReloadFixture, Unchanged10MB)(benchmark::State& state)
{
  for (auto _ : state)
    reload(*document);
  state.SetBytesProcessed(state.iterations() * 10'000'000);
}

// A real edit: both texts are in NFC, so the quick check settles the comparison.
BENCHMARK_F(ReloadFixture, Changed10MB)(benchmark::State& state)
{
  const std::string texts[2] = {makeDocument(false, 'b'), makeDocument(false, 'a')};
  int next = 0;
  for (auto _ : state) {
    state.PauseTiming();
    write(texts[next]);
    next ^= 1;
    state.ResumeTiming();
    reload(*document);
  }
  state.SetBytesProcessed(state.iterations() * 10'000'000);
  if (changes != state.iterations())
    state.SkipWithError("a changed text did not call onChange");
}

// The worst case: the new text is not in NFC, so it is normalised and compared in full.
BENCHMARK_F(ReloadFixture, DecomposedButEquivalent10MB)(benchmark::State& state)
{
  const std::string texts[2] = {makeDocument(true, 'a'), makeDocument(false, 'a')};
  int next = 0;
  for (auto _ : state) {
    state.PauseTiming();
    write(texts[next]);
    next ^= 1;
    state.ResumeTiming();
    reload(*document);
  }
  state.SetBytesProcessed(state.iterations() * 10'000'000);
  if (changes != 0)
    state.SkipWithError("an equivalent text called onChange");
}

} // namespace

BENCHMARK_MAIN();
