#pragma once
// Readies a spare page before any window takes it. A page's first render is several times
// slower than the next: the engine compiles the page script's paths, resolves the style sheet
// for the first time and loads the fonts, and the highlighter compiles each language's grammar
// when it first meets it. A spare that has rendered a small sample once (and then the empty
// page, so nothing of it can show) only needs the document handed over.

#include <string>

namespace orza {

class RenderView;

namespace PageWarmUp {

// The sample fragment: the constructs a typical document has, code in common languages.
const std::string& fragment();

// Queues the sample and then the empty page on `view` (they run once its shell has loaded).
void prepare(RenderView& view);

} // namespace PageWarmUp
} // namespace orza
