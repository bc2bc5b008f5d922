#pragma once
// Markdown text to HTML through cmark-gfm with the GitHub extensions.

#include <string>
#include <string_view>

namespace orza::MarkdownRenderer {

// The HTML for the whole text, or the empty string when the library cannot convert it.
// Safe to call from any thread; conversions run one at a time.
std::string html(std::string_view text);

} // namespace orza::MarkdownRenderer
