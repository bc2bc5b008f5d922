#pragma once
// The direction of each paragraph-like block of a fragment, from its own text: a paragraph,
// heading, list item, quote, table or table cell written in Arabic or Hebrew reads right to left
// in an English document, and the other way round, whatever the page's own direction. Code
// blocks keep the page sheet's left-to-right. No toolkit; safe on any thread.
//
// The direction is worked out here, as dir="auto" would work it out in the page (from the first
// strong character), and written as dir="rtl" or dir="ltr": the engine keeps dir="auto" current
// by walking an element's preceding siblings whenever one is added, which made a list of 100,000
// footnotes take minutes to parse.

#include <string>
#include <string_view>

namespace orza::BlockDirection {

// The direction the text at the start of `html` reads in, from its first strongly directional
// character, read up to the end of the block it is in (a closing tag of one of the blocks below)
// or kLookahead bytes: "rtl", "ltr", or null when it has none (digits, punctuation, nothing).
// Markup and character references are skipped.
inline constexpr std::size_t kLookahead = 2048;
const char* directionOf(std::string_view html);

// Appends `html` (cmark-gfm's output) to `out` with dir="ltr" or dir="rtl" on the opening tags
// of p, h1 to h6, li, blockquote, table, td, th and alerts (their titles left out), each from its
// own text; a block without
// directional text gets none and reads as its parent does. Only tags the renderer writes are
// marked: a tag with attributes of its own (raw HTML of the document, say) keeps them as they
// are, except a table cell's alignment.
void appendMarked(std::string_view html, std::string& out);

} // namespace orza::BlockDirection
