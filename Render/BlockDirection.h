#pragma once
// The direction of each paragraph-like block of a fragment, from its own text: a paragraph,
// heading, list item, quote or table cell written in Arabic or Hebrew reads right to left in an
// English document, and the other way round, whatever the page's own direction. Code blocks
// keep the page sheet's left-to-right. No toolkit; safe on any thread.

#include <string>
#include <string_view>

namespace orza::BlockDirection {

// Appends `html` (cmark-gfm's output) to `out` with dir="auto" on the opening tags of p, h1 to
// h6, li, blockquote, td and th. Only tags the renderer writes are marked: a tag with attributes
// of its own (raw HTML of the document, say) keeps them as they are, except a table cell's
// alignment.
void appendMarked(std::string_view html, std::string& out);

} // namespace orza::BlockDirection
