#pragma once
// Markdown text to HTML through cmark-gfm with the GitHub extensions, and Orza's own for
// GitHub's alerts, math and emoji shortcodes (SyntaxExtensions.h).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orza::MarkdownRenderer {

// The HTML for the whole text, or the empty string when the library cannot convert it.
// Safe to call from any thread; conversions run one at a time.
std::string html(std::string_view text);

// Appends html(text) to `out`, sparing a copy of the whole HTML when it follows other text.
// With `blocks`, a text whose top-level blocks stand alone is rendered block by block, and the
// length of each block's HTML, in UTF-16 code units (the page's own measure), is appended to
// `blocks`. Each footnote is then a block too: a footnotes section holding that one note, in
// the order of the whole fragment's list (the page joins them into one list). Raw HTML ties
// blocks together when the page parses the fragment as a whole, so for a text with any, or one
// the library cannot convert, the fragment is the whole one and `blocks` is cleared.
// With Markup::Page, paragraph-like blocks carry the direction of their text (BlockDirection.h),
// as the page shows them; the block lengths are those of the marked HTML.
enum class Markup { Library, Page };
void appendHtml(std::string_view text, std::string& out,
                std::vector<std::uint32_t>* blocks = nullptr, Markup markup = Markup::Library);

// A text converted block by block, with where each top-level block lies in the text and in
// the HTML, for converting a later text of the same document by the part that changed (see
// IncrementalFragment).
struct BlockCut {
  std::vector<std::uint32_t> units; // each block's HTML, in UTF-16 code units
  std::vector<std::uint32_t> bytes; // and in bytes
  std::vector<std::uint32_t> lines; // the line of the text, from 1, on which it begins
  std::vector<std::uint32_t> ends;  // and the line on which it ends
  std::vector<std::uint8_t> kinds;  // what each block is, in BlockKind flags
};
enum BlockKind : std::uint8_t {
  kLiteralBlock = 1, // a code or HTML block, whose text is not Markdown
  kNoteBlock = 2,    // a footnote, which the library moves to the end, after every other block
  kOpenBlock = 4,    // a list, an indented code block or a footnote, which a line after a blank
                     // one may still continue
};

// Whether the tables of `text` are converted as tables: rows of very many cells would cost the
// library minutes, and a text with them is converted without tables (its rows show as text).
bool tablesFit(std::string_view text);

// Converts `text` block by block (the blocks of appendHtml), appending the HTML to `out` and
// each block to `cut`; tables are converted only with `tables` (tablesFit of the whole
// document the text is part of). Blocks that begin on a line before `from` are parsed but left
// out: text set before a part of a document for the link definitions it holds. False, with
// `out` and `cut` as they were, where the blocks do not stand alone (raw HTML), a block left
// out reaches line `from`, or the library cannot convert the text.
bool appendBlocks(std::string_view text, std::string& out, BlockCut& cut, Markup markup,
                  bool tables, std::uint32_t from = 1);

// The length of valid UTF-8 `text` in UTF-16 code units.
std::uint32_t utf16Length(std::string_view text);

} // namespace orza::MarkdownRenderer
