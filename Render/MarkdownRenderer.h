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

// The length of valid UTF-8 `text` in UTF-16 code units.
std::uint32_t utf16Length(std::string_view text);

} // namespace orza::MarkdownRenderer
