#pragma once
// Document text to the HTML fragment that the page shows: an optional front-matter block
// followed by the Markdown body converted to HTML.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orza::DocumentHTML {

struct Split {
  std::optional<std::string> frontMatter; // absent when the text has none; may be empty
  std::string body;
};

std::string make(std::string_view text);

// Text a window's page shows in full. Past it the engine needs gigabytes and minutes (a 50 MB
// document grew a web process past 8 GB; 12 MB of ordinary Markdown still took it over five
// minutes), so the page shows the start of the text instead. Real documents are far smaller.
inline constexpr size_t kPageTextLimit = 4 * 1024 * 1024;

// The fragment for a window's page: make(text) while the text is at most `limit` bytes;
// otherwise the fragment of the text up to the last paragraph break before the limit (a line
// break, or a character boundary, when there is none in its second half), followed by a note
// saying how much is shown.
// With `blocks`, it also receives the length of each top-level block of the fragment in UTF-16
// code units, or nothing where the fragment cannot be cut into blocks that stand alone (see
// MarkdownRenderer::appendHtml); the page then compares blocks by their markup alone.
std::string makeForPage(std::string_view text, size_t limit = kPageTextLimit,
                        std::vector<std::uint32_t>* blocks = nullptr);
// Where makeForPage cuts a text longer than `limit`: the length of the part shown.
size_t pageCut(std::string_view text, size_t limit);
Split splitFrontMatter(std::string_view text);
std::string escape(std::string_view text);

} // namespace orza::DocumentHTML
