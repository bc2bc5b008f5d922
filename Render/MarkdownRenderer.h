#pragma once
// Markdown text to HTML through cmark-gfm with the GitHub extensions.

#include <string>
#include <string_view>

namespace orza::MarkdownRenderer {

// The HTML for the whole text, or the empty string when the library cannot convert it.
// Safe to call from any thread; conversions run one at a time.
std::string html(std::string_view text);

// Appends html(text) to `out`, sparing a copy of the whole HTML when it follows other text.
void appendHtml(std::string_view text, std::string& out);

} // namespace orza::MarkdownRenderer
